#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The sink input's "application.name" when it names the application. A name that is empty,
// generic, or only one of the process's executable names again (letter case aside, with or
// without ".exe") counts as none, and the caller names the application from its executable.
// Generic names are those that audio libraries put there on their own when the program gives
// none, such as "PulseAudio", "GStreamer", "SDL Application", "ALSA plug-in [mpg123]" or the
// "Chromium" of Electron programs.
std::optional<std::string> meaningful_application_name(
    std::string_view application_name, std::initializer_list<std::string_view> executable_names);

}  // namespace orvane
