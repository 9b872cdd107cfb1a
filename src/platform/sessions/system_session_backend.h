#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sessions/proc_processes.h"
#include "platform/sessions/pulse_sink_inputs.h"
#include "platform/sessions/session_backend.h"

namespace orvane {

// Whether a sink input's "application.process.id" can be believed, given what /proc says about
// that id (no stat when no such process lives; the executable's file name, or the short name
// when it cannot be read) and this machine's id. A remote client, a
// sandboxed one whose id belongs to another pid namespace, or a stream that outlived its process
// can all name an id that is now some other program: the process must exist, the machine id
// must match when the stream gives one, and the stream's binary, when given, must be the
// process's executable or its (possibly shortened) short name.
bool names_local_process(const PulseSinkInput& input, const std::optional<ProcStat>& stat,
                         std::string_view exe_name, std::string_view machine_id);

// The session services of this machine: sink inputs from the PulseAudio server, processes
// from /proc. Each listing opens and closes its own server connection, except that a server
// that took a connection and never answered it is not waited for again while it stays silent
// (PulseSinkInputLister).
class SystemSessionBackend final : public SessionBackend {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{3000};

    // server: a PulseAudio server address, or empty for the client's default. A listing gives
    // up after timeout, or as soon as cancelled (when given) says true.
    explicit SystemSessionBackend(std::string server = {},
                                  std::chrono::milliseconds timeout = kDefaultTimeout,
                                  CancelCheck cancelled = {});

    std::expected<std::vector<SinkInput>, std::string> list_sink_inputs() override;
    ProcessSnapshot snapshot_processes() override;
    std::optional<std::string> executable_path(std::uint32_t pid) override;
    std::uint32_t own_process_id() const override;

private:
    std::unique_ptr<PulseSinkInputLister> lister_;
};

}  // namespace orvane
