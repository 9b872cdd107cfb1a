/*
 * Checks the console lines that report a started or reconnected capture, a dropped session and a
 * stream that was not captured. Each case builds its line when the table is instantiated. The test
 * compares it with text in which newline, tab, carriage return, escape and delete appear as
 * backslash escapes, and an ill-formed byte becomes U+FFFD.
 */
#include "session_capture/capture_lines.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace orvane {
namespace {

struct LineCase {
    const char* label;
    std::string line;
    std::string expected;

    // The same label also names each case through the lambda at the end of the table, so labels
    // must stay unique and made only of letters, digits and underscores.
    friend void PrintTo(const LineCase& c, std::ostream* out) { *out << c.label; }
};

class CaptureLines : public testing::TestWithParam<LineCase> {};

// Names and texts of other programs can neither break the line nor reach the terminal as
// control characters; the line's own text stays as it is.
TEST_P(CaptureLines, OutsideTextIsEscaped) {
    EXPECT_EQ(GetParam().line, GetParam().expected);
}

// Holds a newline, a fake program prefix and an escape sequence. shown_name is the form every line
// must print in its place.
const std::string forged_name = "Tone\n[orvane] forged\x1b[2J";
const std::string shown_name = "Tone\\n[orvane] forged\\x1b[2J";

// A true final argument to capture_started_line appends " [reconnected]", as the third row shows.
INSTANTIATE_TEST_SUITE_P(
    Lines, CaptureLines,
    testing::Values(
        LineCase{"StartedPlainName", capture_started_line("Alpha Tone", 42, 48000, 2, false),
                 "[orvane app-capture] Alpha Tone (pid 42): 48000 Hz, 2ch"},
        LineCase{"StartedForgedName", capture_started_line(forged_name, 42, 44100, 2, false),
                 "[orvane app-capture] " + shown_name + " (pid 42): 44100 Hz, 2ch"},
        LineCase{"ReconnectedForgedName", capture_started_line(forged_name, 7, 48000, 1, true),
                 "[orvane app-capture] " + shown_name + " (pid 7): 48000 Hz, 1ch [reconnected]"},
        LineCase{"DroppedForgedName", session_dropped_line(forged_name),
                 "[orvane] " + shown_name + " session dropped — waiting to reconnect..."},
        LineCase{"NotCapturedForgedNameAndReason",
                 stream_not_captured_line(forged_name, 3, "Bad\tstate\r\x7f"),
                 "[orvane app-capture] " + shown_name + ": stream 3 not captured: Bad\\tstate\\r\\x7f"},
        LineCase{"NotCapturedIllFormedName", stream_not_captured_line("Tone\xff", 3, "gone"),
                 "[orvane app-capture] Tone\xEF\xBF\xBD: stream 3 not captured: gone"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace orvane
