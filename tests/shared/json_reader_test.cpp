/*
 * Checks JsonReader. read_string decodes a JSON string to UTF-8, skip_value checks any value
 * without keeping it, and expect_end confirms that nothing follows. Failures come back as an error
 * text that names the byte offset.
 */
#include "shared/json_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

struct StringCase {
    std::string json;
    std::string text;
};

TEST(JsonReader, DecodesStrings) {
    const StringCase cases[] = {
        {R"("")", ""},
        {R"("a\"b\\c\/d")", "a\"b\\c/d"},
        {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
        {R"("\ud83c\udfb5")", "\xF0\x9F\x8E\xB5"},
        {"\"Caf\xC3\xA9\"", "Caf\xC3\xA9"},
        {R"("\u0000")", std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        JsonReader reader(c.json);
        auto text = reader.read_string();
        ASSERT_TRUE(text) << c.json << ": " << text.error();
        EXPECT_EQ(*text, c.text);
        EXPECT_TRUE(reader.expect_end());
    }
}

TEST(JsonReader, RejectsBrokenStrings) {
    const std::string cases[] = {
        R"("open)", R"("\x")", R"("\u12")", R"("\ud83c")", R"("\ud83cx")", R"("\udfb5")",
        R"("\ud83c\u0041")", "\"tab\there\"", "\"bad \xFF byte\"", "\"\xC0\xAF\"",
    };
    for (const auto& json : cases) {
        JsonReader reader(json);
        EXPECT_FALSE(reader.read_string()) << json;
    }
}

TEST(JsonReader, SkipsOnlyValidValues) {
    // 1e999 counts as valid syntax even though it lies beyond double's range. 100000 unclosed
    // brackets must be refused.
    const std::pair<std::string, bool> cases[] = {
        {R"({"a":[1,-2.5e+3,"x",true,false,null,{}],"b":{}})", true},
        {"[]", true},
        {"-0", true},
        {"1e999", true},
        {"nul", false},
        {"[1,]", false},
        {"{\"a\" 1}", false},
        {"{\"a\":1,}", false},
        {"{1:2}", false},
        {"[1 2]", false},
        {"-", false},
        {".5", false},
        {"NaN", false},
        {"'x'", false},
        {std::string(100000, '['), false},
    };
    for (const auto& [json, valid] : cases) {
        JsonReader reader(json);
        const bool skipped = reader.skip_value() && reader.expect_end();
        EXPECT_EQ(skipped, valid) << json.substr(0, 40);
    }
}

TEST(JsonReader, ErrorsNameTheOffset) {
    JsonReader reader("[1,]");
    auto status = reader.skip_value();
    ASSERT_FALSE(status);
    // In "[1,]" byte 0 is '[', byte 1 is '1' and byte 2 is ','. The stray ']' at byte 3 is where a
    // value was expected.
    EXPECT_NE(status.error().find("at byte 3"), std::string::npos) << status.error();
}

}  // namespace
}  // namespace orvane
