#pragma once

// The capture thread's diagnostic lines. The application's name and the sound server's texts
// come from other programs: their control characters are escaped, so that a name can neither
// forge a line nor drive the terminal.

#include <cstdint>
#include <string>

namespace orvane {

// "[orvane app-capture] NAME (pid PID): RATE Hz, CHANNELSch", with " [reconnected]" after
// every capture but the first.
std::string capture_started_line(const std::string& app_name, std::uint32_t pid, std::uint32_t rate,
                                 std::uint32_t channels, bool reconnected);

// "[orvane] NAME session dropped — waiting to reconnect..."
std::string session_dropped_line(const std::string& app_name);

// "[orvane app-capture] NAME: stream INDEX not captured: REASON"
std::string stream_not_captured_line(const std::string& app_name, std::uint32_t sink_input,
                                     const std::string& reason);

}  // namespace orvane
