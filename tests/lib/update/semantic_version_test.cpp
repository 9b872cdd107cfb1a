/*
 * Tests parse_semantic_version and compare_versions against semantic version ordering. Versions
 * compare by their numeric core first, and a pre-release sorts below its release. Pre-release
 * identifiers compare as numbers when all digits and as text otherwise, and a longer list wins
 * when the shared part is equal. Build metadata and one leading v are ignored when comparing;
 * text() keeps the metadata but drops the v. Leading zeros, empty identifiers, stray spaces and a
 * major number past 64 bits are refused.
 */
#include "lib/update/semantic_version.h"

#include <gtest/gtest.h>

namespace orvane::update {
namespace {

// Throws so that a bad version in a test's own list shows up as an error naming that text.
SemanticVersion version(std::string_view text) {
    auto parsed = parse_semantic_version(text);
    if (!parsed) throw std::runtime_error("not a version: " + std::string(text));
    return *parsed;
}

TEST(SemanticVersion, OrdersAsSemverSays) {
    // Each is below the next.
    const char* ascending[] = {"0.9.9",       "1.0.0-alpha",      "1.0.0-alpha.1", "1.0.0-alpha.beta",
                               "1.0.0-beta",  "1.0.0-beta.2",     "1.0.0-beta.11", "1.0.0-rc.1",
                               "1.0.0",       "1.0.1",            "1.0.10",        "1.2.0",
                               "2.0.0",       "10.0.0"};
    // Each adjacent pair is checked in both directions; stopping at i + 1 < size keeps ascending[i
    // + 1] in range.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_EQ(compare_versions(version(ascending[i]), version(ascending[i + 1])), std::strong_ordering::less)
            << ascending[i] << " < " << ascending[i + 1];
        EXPECT_EQ(compare_versions(version(ascending[i + 1]), version(ascending[i])), std::strong_ordering::greater);
    }
}

TEST(SemanticVersion, BuildMetadataAndALeadingVDoNotCount) {
    EXPECT_EQ(compare_versions(version("1.0.0+build.7"), version("1.0.0")), std::strong_ordering::equal);
    EXPECT_EQ(compare_versions(version("v1.0.1"), version("1.0.1")), std::strong_ordering::equal);
    EXPECT_EQ(version("v2.0.0-rc.1+exp.sha.5114f85").text(), "2.0.0-rc.1+exp.sha.5114f85");
}

TEST(SemanticVersion, TextsThatAreNoVersionAreRefused) {
    for (const char* text : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.00.0", "1.0.0-", "1.0.0-01", "1.0.0+",
                             "1.0.0-a..b", "1.0.0-a_b", "a.b.c", " 1.0.0", "1.0.0 ", "-1.0.0", "vv1.0.0",
                             "99999999999999999999.0.0"}) {
        EXPECT_FALSE(parse_semantic_version(text)) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace orvane::update
