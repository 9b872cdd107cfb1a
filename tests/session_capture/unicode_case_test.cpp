#include "session_capture/unicode_case.h"

#include <ostream>

#include <gtest/gtest.h>
#include <unicode/locid.h>

namespace orvane {
namespace {

struct CaseCase {
    const char* text;
    const char* lower;
    const char* upper_first;

    // Names the case in test listings by its valid UTF-8 result.
    friend void PrintTo(const CaseCase& c, std::ostream* out) { *out << '"' << c.upper_first << '"'; }
};

class UnicodeCase : public testing::TestWithParam<CaseCase> {};

TEST_P(UnicodeCase, MapsEveryCharacterFully) {
    EXPECT_EQ(to_lower_case(GetParam().text), GetParam().lower);
    EXPECT_EQ(with_upper_first_character(GetParam().text), GetParam().upper_first);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnicodeCase,
    testing::Values(CaseCase{"MyPlayer", "myplayer", "MyPlayer"},
                    CaseCase{"", "", ""},
                    // German: sharp s upper-cases to two letters; umlauts map both ways.
                    CaseCase{"ßound", "ßound", "SSound"},
                    CaseCase{"ÄRGER", "ärger", "ÄRGER"},
                    CaseCase{"äpfel", "äpfel", "Äpfel"},
                    // Turkish dotted capital I keeps its dot as a combining mark; dotless i
                    // upper-cases to the plain capital I.
                    CaseCase{"\u0130STANBUL", "i\u0307stanbul", "\u0130STANBUL"},
                    CaseCase{"ılık", "ılık", "Ilık"},
                    // Final sigma, and a ligature whose upper case is two letters.
                    CaseCase{"ΟΔΟΣ", "οδο\u03c2", "ΟΔΟΣ"},
                    CaseCase{"ﬁle", "ﬁle", "FIle"},
                    // Bytes that are not UTF-8 become U+FFFD, never a broken text.
                    CaseCase{"A\xff", "a\xef\xbf\xbd", "A\xef\xbf\xbd"}));

TEST(UnicodeCase, IgnoresATurkishDefaultLocale) {
    // Under Turkish rules "I" lower-cases to dotless "ı" and "i" upper-cases to "İ"; executable
    // names must map the same for every user.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale saved = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    EXPECT_EQ(to_lower_case("VLC"), "vlc");
    EXPECT_EQ(with_upper_first_character("itunes"), "Itunes");
    icu::Locale::setDefault(saved, status);
}

}  // namespace
}  // namespace orvane
