/*
 * Checks the diagnostic helpers. It covers escaping outside text onto one line, the elapsed-time
 * suffix, and single-line output on standard error.
 */
#include "shared/diagnostics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace orvane {
namespace {

TEST(EscapeControlCharacters, KeepsOutsideTextOnOneLine) {
    // Control bytes become \n, \r, \t or \xNN, while backslashes and valid UTF-8 stay as they are.
    // An invalid byte such as 0xFF becomes U+FFFD.
    const std::pair<std::string, std::string> cases[] = {
        {"Speakers (USB)", "Speakers (USB)"},
        {"two\nlines", "two\\nlines"},
        {"cr\rtab\t", "cr\\rtab\\t"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7f", "del\\x7f"},
        {"back\\slash", "back\\slash"},
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},
        {"bad\xFF", "bad\xEF\xBF\xBD"},
    };
    for (const auto& [input, escaped] : cases) EXPECT_EQ(escape_control_characters(input), escaped);
}

TEST(ElapsedTime, SuffixCountsWholeMilliseconds) {
    const ElapsedTime since;
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    EXPECT_GE(since.milliseconds(), 15);
    // The suffix is two spaces, "t=", and a whole number of milliseconds.
    EXPECT_THAT(since.suffix(), ::testing::MatchesRegex("  t=[0-9]+ms"));
}

TEST(PrintDiagnostic, WritesOneLine) {
    ::testing::internal::CaptureStderr();
    print_diagnostic("[ORVANE] hello");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[ORVANE] hello\n");
}

}  // namespace
}  // namespace orvane
