#include "session_capture/application_name.h"

#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace orvane {
namespace {

struct ApplicationNameCase {
    const char* application_name;
    const char* exe_file;
    const char* process_binary;
    std::optional<std::string> meaningful;

    // Names the case in test listings.
    friend void PrintTo(const ApplicationNameCase& c, std::ostream* out) { *out << '"' << c.application_name << '"'; }
};

class MeaningfulApplicationName : public testing::TestWithParam<ApplicationNameCase> {};

TEST_P(MeaningfulApplicationName, KeepsOnlyNamesThatSaySomething) {
    const auto& c = GetParam();
    EXPECT_EQ(meaningful_application_name(c.application_name, {c.exe_file, c.process_binary}),
              c.meaningful);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MeaningfulApplicationName,
    testing::Values(
        // The program's own name, kept as it is: letter case, blanks and all.
        ApplicationNameCase{"Firefox", "firefox-esr", "firefox-esr", "Firefox"},
        ApplicationNameCase{"VLC media player (LibVLC 3.0.18)", "vlc", "vlc",
                            "VLC media player (LibVLC 3.0.18)"},
        ApplicationNameCase{"   ", "player", "player", "   "},
        ApplicationNameCase{"Tone Tree", "", "", "Tone Tree"},
        // Absent.
        ApplicationNameCase{"", "mpv", "mpv", std::nullopt},
        // Only the binary again, in any letter case, with or without ".exe".
        ApplicationNameCase{"pacat", "pacat", "", std::nullopt},
        ApplicationNameCase{"Spotify", "spotify", "", std::nullopt},
        ApplicationNameCase{"paplay", "pacat", "paplay", std::nullopt},
        ApplicationNameCase{"foobar2000.exe", "foobar2000.exe", "", std::nullopt},
        // Names that audio libraries put there by themselves.
        ApplicationNameCase{"PulseAudio", "game", "game", std::nullopt},
        ApplicationNameCase{"ALSA plug-in [mpg123]", "mpg123", "mpg123", std::nullopt},
        ApplicationNameCase{"ALSA plug-in", "aplay", "aplay", std::nullopt},
        ApplicationNameCase{"GStreamer", "totem", "totem", std::nullopt},
        ApplicationNameCase{"SDL Application", "game", "game", std::nullopt},
        ApplicationNameCase{"PortAudio", "audacity", "audacity", std::nullopt},
        ApplicationNameCase{"Chromium", "Discord", "Discord", std::nullopt},
        ApplicationNameCase{"WEBRTC VoiceEngine", "slack", "slack", std::nullopt},
        ApplicationNameCase{"QtPulseAudio:4242", "player", "player", std::nullopt},
        // A generic word inside a real name does not make it generic.
        ApplicationNameCase{"GStreamer Player", "gst-play", "gst-play", "GStreamer Player"}));

}  // namespace
}  // namespace orvane
