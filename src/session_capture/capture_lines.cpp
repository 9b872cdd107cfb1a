#include "session_capture/capture_lines.h"

#include "shared/diagnostics.h"

namespace orvane {

// Numbers go through std::to_string and texts through escaping; "mpv", pid 42, 48000 Hz, 2
// channels, reconnected gives "[orvane app-capture] mpv (pid 42): 48000 Hz, 2ch [reconnected]".
std::string capture_started_line(const std::string& app_name, std::uint32_t pid, std::uint32_t rate,
                                 std::uint32_t channels, bool reconnected) {
    return "[orvane app-capture] " + escape_control_characters(app_name) + " (pid " + std::to_string(pid) +
           "): " + std::to_string(rate) + " Hz, " + std::to_string(channels) + "ch" +
           (reconnected ? " [reconnected]" : "");
}

std::string session_dropped_line(const std::string& app_name) {
    return "[orvane] " + escape_control_characters(app_name) + " session dropped — waiting to reconnect...";
}

// Both the name and the server's reason are escaped; only the index is trusted as a number.
std::string stream_not_captured_line(const std::string& app_name, std::uint32_t sink_input,
                                     const std::string& reason) {
    return "[orvane app-capture] " + escape_control_characters(app_name) + ": stream " +
           std::to_string(sink_input) + " not captured: " + escape_control_characters(reason);
}

}  // namespace orvane
