// Reading the page's arguments by kind.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "lib/app/command_args.h"

namespace orvane {
namespace {

using ::testing::ElementsAre;

// Builds the full rejection text, which wraps the detail with the key and the command name.
std::string reason(std::string_view key, const std::string& rest) {
    return "invalid args `" + std::string(key) + "` for command `play_track_at`: " + rest;
}

// The cases cover size_t's maximum, 2^64 − 1, which is accepted, and 1.0, which is refused even
// though it is whole. A key in the wrong case counts as missing.
TEST(CommandArgs, IndexTakesOnlyNonNegativeIntegers) {
    const struct {
        const char* json;
        std::optional<std::size_t> value;
        std::string error;
    } cases[] = {
        {R"({"index":0})", 0, ""},
        {R"({"index":7})", 7, ""},
        {R"({"index":18446744073709551615})", std::numeric_limits<std::size_t>::max(), ""},
        {R"({"index":-1})", std::nullopt, "invalid value: integer -1, expected a non-negative integer"},
        {R"({"index":1.5})", std::nullopt, "invalid type: floating point 1.5, expected a non-negative integer"},
        {R"({"index":1.0})", std::nullopt, "invalid type: floating point 1.0, expected a non-negative integer"},
        {R"({"index":"1"})", std::nullopt, "invalid type: string \"1\", expected a non-negative integer"},
        {R"({"index":true})", std::nullopt, "invalid type: boolean true, expected a non-negative integer"},
        {R"({"Index":1})", std::nullopt, "command play_track_at missing required key index"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto index = CommandArgs("play_track_at", c.json).index("index");
        if (c.value) {
            EXPECT_EQ(index, *c.value);
        } else {
            EXPECT_EQ(index, std::unexpected(reason("index", c.error)));
        }
    }
}

// 9007199254740993 is 2^53 + 1, which no double holds, so it reads as 2^53. Likewise −2^63 − 1
// reads as −2^63.
TEST(CommandArgs, NumbersAreDoublesWhateverTheirForm) {
    const struct {
        const char* json;
        double value;
    } cases[] = {
        {R"({"value":30})", 30.0},
        {R"({"value":-0.5})", -0.5},
        {R"({"value":1e39})", 1e39},
        {R"({"value":9007199254740993})", 9007199254740992.0},  // the nearest double
        {R"({"value":-9223372036854775809})", -9223372036854775808.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(CommandArgs("seek_to", c.json).number("value"), c.value);
    }
}

TEST(CommandArgs, OptionalTextsAreAbsentForNullAndForAMissingKey) {
    using Read = ArgResult<std::optional<std::string>>;
    // Both null and a missing key give an empty optional. Only a value of the wrong type is an
    // error.
    const Read absent = std::optional<std::string>();
    EXPECT_EQ(CommandArgs("start_stream", "{}").optional_text("inputName"), absent);
    EXPECT_EQ(CommandArgs("start_stream", R"({"inputName":null})").optional_text("inputName"), absent);
    EXPECT_EQ(CommandArgs("start_stream", R"({"inputName":"[App] Player"})").optional_text("inputName"),
              Read(std::optional<std::string>("[App] Player")));
    EXPECT_EQ(CommandArgs("start_stream", R"({"inputName":3})").optional_text("inputName"),
              std::unexpected(std::string("invalid args `inputName` for command `start_stream`: invalid type: "
                                          "integer 3, expected a string or null")));
}

TEST(CommandArgs, FlagsAndTextLists) {
    EXPECT_EQ(CommandArgs("toggle_playlist_panel", R"({"open":true})").flag("open"), true);
    // 1 is not a boolean, so the read fails instead of giving true.
    EXPECT_FALSE(CommandArgs("toggle_playlist_panel", R"({"open":1})").flag("open"));

    const auto paths = CommandArgs("add_to_queue", R"({"paths":["/a.wav","/b\u00e9.flac"]})").text_list("paths");
    ASSERT_TRUE(paths);
    EXPECT_THAT(*paths, ElementsAre("/a.wav", "/b\xC3\xA9.flac"));
    EXPECT_EQ(CommandArgs("add_to_queue", R"({"paths":[]})").text_list("paths"), std::vector<std::string>{});
    // A null element is reported with its index, here 1.
    EXPECT_EQ(CommandArgs("add_to_queue", R"({"paths":["/a.wav",null]})").text_list("paths"),
              std::unexpected(std::string("invalid args `paths` for command `add_to_queue`: invalid type: null at "
                                          "index 1, expected a string")));
    // A single string is not taken as a one-element list.
    EXPECT_FALSE(CommandArgs("add_to_queue", R"({"paths":"/a.wav"})").text_list("paths"));
}

}  // namespace
}  // namespace orvane
