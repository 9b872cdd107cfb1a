/*
 * Turns the sound server's stream list into the application list that the user picks from.
 * session_display_name names one sink input from its "application.name", its executable's file
 * name or the process snapshot, in that order of preference. enumerate_audio_sessions runs it over
 * every stream, dropping this program's own streams and repeated names. list_app_sessions and
 * find_session_pid_by_name each ask the backend for a fresh snapshot and list first. The overloads
 * without a backend build a SystemSessionBackend for that one call.
 */
#include "session_capture/app_sessions.h"

#include <set>

#include "platform/sessions/system_session_backend.h"
#include "session_capture/application_name.h"
#include "session_capture/friendly_app_name.h"
#include "session_capture/unicode_case.h"

namespace orvane {
namespace {

// Matched as a substring of a lower-cased name, so "My ORVANE mix" counts as this program.
constexpr std::string_view kOwnName = "orvane";

// Keeps what follows the last '/', or the whole text when there is none: "/usr/bin/mpv" gives
// "mpv", and "" or a path ending in '/' gives "".
std::string file_name_of(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool names_this_program(std::string_view name) {
    return to_lower_case(name).find(kOwnName) != std::string::npos;
}

// Reads input.process without a check, so callers must test it first, as enumerate_audio_sessions
// does.
bool is_own_stream(const SinkInput& input, const SessionBackend& backend) {
    return input.process->pid == backend.own_process_id() ||
           names_this_program(input.application_name);
}

}  // namespace

std::optional<std::string> session_display_name(const SinkInput& input, SessionBackend& backend,
                                                const ProcessSnapshot& snapshot) {
    if (!input.process) return std::nullopt;
    const std::uint32_t pid = input.process->pid;
    // An executable path that the backend cannot give becomes an empty file name, and the
    // fallbacks below take over.
    const std::string exe_file = file_name_of(backend.executable_path(pid).value_or(""));
    // The snapshot's entry counts only for the same process, not for a later one with its id.
    auto known = snapshot.find(pid);
    if (known != snapshot.end() && known->second.start_time != input.process->start_time)
        known = snapshot.end();
    const std::string_view snapshot_name =
        known != snapshot.end() ? std::string_view(known->second.exe_name) : std::string_view();

    // All three executable names are offered, so an application name that only repeats any of them
    // is dropped: "mpv" from an "mpv" executable falls through to friendly_app_name("mpv").
    if (auto name = meaningful_application_name(input.application_name,
                                                {exe_file, snapshot_name, input.process_binary}))
        return name;
    if (!exe_file.empty()) return friendly_app_name(exe_file);
    // Reached only when the snapshot entry belongs to this very process; an empty name there still
    // gives "Unknown".
    if (known != snapshot.end()) return friendly_app_name(snapshot_name);
    return std::nullopt;
}

std::expected<std::vector<AppSession>, std::string> enumerate_audio_sessions(
    SessionBackend& backend, const ProcessSnapshot& snapshot) {
    auto inputs = backend.list_sink_inputs();
    // The server's error text is passed on unchanged.
    if (!inputs) return std::unexpected(std::move(inputs.error()));

    std::vector<AppSession> sessions;
    // The first stream of a display name wins; later streams with the same name are skipped, even
    // when another process plays them.
    std::set<std::string> names_listed;
    for (const SinkInput& input : *inputs) {
        if (!input.process || is_own_stream(input, backend)) continue;
        auto name = session_display_name(input, backend, snapshot);
        // Checked again on the derived name, because a friendly or application name can contain
        // "orvane" while the process is not this program's.
        if (!name || names_this_program(*name) || names_listed.contains(*name)) continue;
        names_listed.insert(*name);
        sessions.push_back({*input.process, std::move(*name)});
    }
    return sessions;
}

std::string app_source_name(const AppSession& session) {
    return std::string(kAppSourcePrefix) + session.display_name;
}

std::vector<std::string> list_app_sessions(SessionBackend& backend) {
    const auto sessions = enumerate_audio_sessions(backend, backend.snapshot_processes());
    std::vector<std::string> names;
    // A server that cannot be asked yields the same empty list as no sessions.
    if (!sessions) return names;
    for (const AppSession& session : *sessions) names.push_back(app_source_name(session));
    return names;
}

std::vector<std::string> list_app_sessions() {
    SystemSessionBackend backend;
    return list_app_sessions(backend);
}

std::optional<ProcessIdentity> find_session_pid_by_name(SessionBackend& backend,
                                                        std::string_view display_name) {
    const auto sessions = enumerate_audio_sessions(backend, backend.snapshot_processes());
    if (!sessions) return std::nullopt;
    for (const AppSession& session : *sessions)
        if (session.display_name == display_name) return session.process;
    return std::nullopt;
}

std::optional<ProcessIdentity> find_session_pid_by_name(std::string_view display_name) {
    SystemSessionBackend backend;
    return find_session_pid_by_name(backend, display_name);
}

}  // namespace orvane
