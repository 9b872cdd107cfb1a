/*
 * Turns the lister's raw sink inputs into checked SinkInputs. Each reported process id is parsed,
 * its /proc entry read, and the identity kept only when names_local_process accepts it; the list
 * is then sorted. Snapshots, executable paths and the own id go straight to the /proc helpers and
 * getpid.
 */
#include "platform/sessions/system_session_backend.h"

#include <charconv>

#include <unistd.h>

namespace orvane {
namespace {

// The kernel keeps at most this many bytes of a process's short name.
constexpr std::size_t kShortNameLength = 15;

std::optional<std::uint32_t> parse_process_id(std::string_view text) {
    std::uint32_t pid = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    // Accepts only whole positive text: "12a", empty text, values past 32 bits and "0" all give
    // nothing.
    if (error != std::errc{} || end != text.data() + text.size() || pid == 0) return std::nullopt;
    return pid;
}

}  // namespace

bool names_local_process(const PulseSinkInput& input, const std::optional<ProcStat>& stat,
                         std::string_view exe_name, std::string_view machine_id) {
    if (!stat) return false;
    // A differing machine id rejects the stream only when both sides have one; an empty id on
    // either side lets the check go on.
    if (!input.process_machine_id.empty() && !machine_id.empty() &&
        input.process_machine_id != machine_id)
        return false;
    // A stream that names no binary cannot be compared, so an existing local process is enough.
    if (input.process_binary.empty()) return true;
    if (input.process_binary == exe_name) return true;
    // The kernel cuts short names to 15 bytes, so a binary "pulseaudio-helper" matches the short
    // name "pulseaudio-help".
    return stat->name == std::string_view(input.process_binary).substr(0, kShortNameLength);
}

SystemSessionBackend::SystemSessionBackend(std::string server, std::chrono::milliseconds timeout,
                                           CancelCheck cancelled)
    : lister_(std::make_unique<PulseSinkInputLister>(std::move(server), timeout, std::move(cancelled))) {}

std::expected<std::vector<SinkInput>, std::string> SystemSessionBackend::list_sink_inputs() {
    auto reported = lister_->list();
    if (!reported) return std::unexpected(std::move(reported.error()));

    const std::string machine_id = local_machine_id();
    std::vector<SinkInput> inputs;
    inputs.reserve(reported->size());
    for (auto& raw : *reported) {
        SinkInput input{raw.sink, raw.index, raw.application_name, raw.process_binary, {}, raw.corked};
        if (const auto pid = parse_process_id(raw.process_id)) {
            const auto stat = read_proc_stat(*pid);
            // With no stat, exe_name stays empty, and names_local_process returns false before
            // looking at it.
            const auto exe_name = stat ? describe_proc_process(*pid, *stat).exe_name : "";
            if (names_local_process(raw, stat, exe_name, machine_id))
                input.process = ProcessIdentity{*pid, stat->start_time};
        }
        inputs.push_back(std::move(input));
    }
    order_sink_inputs(inputs);
    return inputs;
}

ProcessSnapshot SystemSessionBackend::snapshot_processes() { return snapshot_proc_processes(); }

std::optional<std::string> SystemSessionBackend::executable_path(std::uint32_t pid) {
    return proc_executable_path(pid);
}

std::uint32_t SystemSessionBackend::own_process_id() const {
    return static_cast<std::uint32_t>(getpid());
}

}  // namespace orvane
