/*
 * Tests parse_release_manifest, which reads a JSON update manifest and picks out the entry under
 * the given platform key. A manifest needs a version string that parses as a full semantic
 * version, plus a platforms object. notes and pub_date may be left out, but when present they must
 * be strings. A manifest that lacks this platform still parses, just with no entry. A wrong type,
 * a platform entry missing url or signature, or text after the JSON makes the whole parse fail.
 */
#include "lib/update/release_manifest.h"

#include <gtest/gtest.h>

namespace orvane::update {
namespace {

// Key of the platform entry every test looks for.
constexpr std::string_view key = "linux-x86_64";

TEST(ReleaseManifest, TheEntryOfThisPlatformIsTaken) {
    const auto manifest = parse_release_manifest(R"({"version": "1.0.1", "notes": "Fixes", "pub_date": "2026-12-01",
        "platforms": {"windows-x86_64": {"url": "https://h/w.msi", "signature": "w"},
                      "linux-x86_64": {"url": "https://h/l", "signature": "c2ln"}}})",
                                                 key);
    ASSERT_TRUE(manifest);
    // The version is kept in parsed form; text() gives back its text.
    EXPECT_EQ(manifest->version.text(), "1.0.1");
    EXPECT_EQ(manifest->notes, "Fixes");
    EXPECT_EQ(manifest->pub_date, "2026-12-01");
    ASSERT_TRUE(manifest->entry);
    EXPECT_EQ(manifest->entry->url, "https://h/l");
    EXPECT_EQ(manifest->entry->signature, "c2ln");
}

TEST(ReleaseManifest, NotesAndDateMayBeMissingAndSoMayThisPlatform) {
    const auto manifest =
        parse_release_manifest(R"({"version": "2.0.0", "platforms": {"windows-x86_64": {"url": "u", "signature": "s"}}})", key);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->notes, "");
    // The missing platform is not an error; only the entry is absent.
    EXPECT_FALSE(manifest->entry);
}

TEST(ReleaseManifest, UnusableDocumentsGiveNothing) {
    const char* cases[] = {
        "",
        "not json",
        "[]",
        R"({"platforms": {}})",
        R"({"version": 101, "platforms": {}})",
        R"({"version": "1.0", "platforms": {}})",
        R"({"version": "1.0.1"})",
        R"({"version": "1.0.1", "platforms": []})",
        R"({"version": "1.0.1", "notes": 5, "platforms": {}})",
        R"({"version": "1.0.1", "pub_date": null, "platforms": {}})",
        R"({"version": "1.0.1", "platforms": {"linux-x86_64": "https://h/l"}})",
        R"({"version": "1.0.1", "platforms": {"linux-x86_64": {"url": "https://h/l"}}})",
        R"({"version": "1.0.1", "platforms": {"linux-x86_64": {"url": 1, "signature": "s"}}})",
        R"({"version": "1.0.1", "platforms": {}} trailing)",
    };
    // Each text must give nothing; it is printed when one parses anyway.
    for (const char* text : cases) EXPECT_FALSE(parse_release_manifest(text, key)) << text;
}

}  // namespace
}  // namespace orvane::update
