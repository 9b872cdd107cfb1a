#include "session_capture/application_name.h"

#include <algorithm>
#include <array>

#include "session_capture/friendly_app_name.h"
#include "session_capture/unicode_case.h"

namespace orvane {
namespace {

// Compared in lower case.
constexpr std::array<std::string_view, 12> kGenericNames = {
    "pulseaudio",      // libpulse without a name of the program's own
    "libpulse",
    "alsa",
    "alsa plug-in",    // the ALSA pulse plug-in, without its "[binary]"
    "gstreamer",       // pulsesink when the program sets no application name
    "sdl application", // SDL 2's default
    "sdl",
    "portaudio",
    "chromium",        // Electron and other Chromium-based programs
    "electron",
    "webrtc voiceengine",  // WebRTC's audio device module inside Chromium-based programs
    "openal soft",
};

// Generic names that carry the binary's name or the process id after them.
constexpr std::array<std::string_view, 2> kGenericPrefixes = {
    "alsa plug-in [",
    "qtpulseaudio:",
};

bool is_generic(std::string_view lower_name) {
    return std::ranges::find(kGenericNames, lower_name) != kGenericNames.end() ||
           std::ranges::any_of(kGenericPrefixes, [&](std::string_view prefix) {
               return lower_name.starts_with(prefix);
           });
}

}  // namespace

std::optional<std::string> meaningful_application_name(
    std::string_view application_name, std::initializer_list<std::string_view> executable_names) {
    if (application_name.empty()) return std::nullopt;
    const std::string lower = to_lower_case(application_name);
    if (is_generic(lower)) return std::nullopt;
    const std::string stem = executable_stem(application_name);
    for (const std::string_view exe : executable_names)
        if (!exe.empty() && stem == executable_stem(exe)) return std::nullopt;
    return std::string(application_name);
}

}  // namespace orvane
