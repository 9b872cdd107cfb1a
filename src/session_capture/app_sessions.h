#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sessions/session_backend.h"

namespace orvane {

// One application that plays audio, as the input list offers it.
struct AppSession {
    // The process that plays the first of the application's streams (not the root of its
    // tree), with its start time so that a later look at a reused id is not mistaken for it.
    ProcessIdentity process;
    std::string display_name;  // never empty
};

// What an application source's input name starts with; the display name follows.
inline constexpr std::string_view kAppSourcePrefix = "[App] ";

// The display name of a sink input's application: its "application.name" when that names the
// application, else the friendly name of its executable's file name, else of the snapshot's
// name for the process; nothing when the process is unknown to all of them.
std::optional<std::string> session_display_name(const SinkInput& input, SessionBackend& backend,
                                                const ProcessSnapshot& snapshot);

// Every application with a stream on the sound server, in listing order (sink, then stream),
// one entry per display name: the first stream of a name wins. Left out are streams without a
// trusted process, this program's own streams (its process, or a name with "orvane" in any
// letter case), and streams that cannot be named. Fails only when the server cannot be asked.
std::expected<std::vector<AppSession>, std::string> enumerate_audio_sessions(
    SessionBackend& backend, const ProcessSnapshot& snapshot);

// "[App] " followed by the session's display name.
std::string app_source_name(const AppSession& session);

// The input names of every listed application, in listing order; empty when the sound server
// cannot be asked.
std::vector<std::string> list_app_sessions(SessionBackend& backend);
std::vector<std::string> list_app_sessions();  // this machine's sessions

// The process of the first listed session whose display name equals display_name byte for
// byte, or nothing.
std::optional<ProcessIdentity> find_session_pid_by_name(SessionBackend& backend,
                                                        std::string_view display_name);
std::optional<ProcessIdentity> find_session_pid_by_name(std::string_view display_name);

}  // namespace orvane
