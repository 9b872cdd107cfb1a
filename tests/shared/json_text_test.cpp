/*
 * Checks the text that json_float32, json_float64 and json_string produce, and the UTF-8 repair
 * done by to_valid_utf8 and is_valid_utf8. Fixed tables pin exact outputs at the edges of each
 * rule. Random bit patterns check that every finite value reads back through std::from_chars to
 * the same bits. Plain notation is expected for float magnitudes in [1e-6, 1e13) and double
 * magnitudes in [1e-5, 1e16), exponent notation outside those ranges, and "null" for infinities
 * and NaN.
 */
#include "shared/json_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace orvane {
namespace {

// One input value and the exact text it must produce.
struct FloatCase {
    float value;
    const char* text;
};

// The pairs 0.000001/1.5e-7 and 1e12/1e13 sit on each side of the plain-notation bounds used in
// the random test below. Plain numbers always keep a ".0", while exponent forms drop it and sign
// the exponent ("1e+13"). Negative zero keeps its sign.
TEST(JsonFloat32, WritesTheDocumentedForms) {
    const FloatCase cases[] = {
        {22.5f, "22.5"},
        {0.6f, "0.6"},
        {0.35f, "0.35"},
        {80.0f, "80.0"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {1.0f, "1.0"},
        {-6.0f, "-6.0"},
        {0.1f, "0.1"},
        {0.000001f, "0.000001"},
        {0.0000015f, "0.0000015"},
        {0.00000015f, "1.5e-7"},
        {1e12f, "1000000000000.0"},
        {1e13f, "1e+13"},
        {1e20f, "1e+20"},
        {-1e20f, "-1e+20"},
        {123456.78f, "123456.78"},
        {16777216.0f, "16777216.0"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::numeric_limits<float>::min(), "1.1754944e-38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {7.038531e-26f, "7.038531e-26"},
        {std::numeric_limits<float>::infinity(), "null"},
        {-std::numeric_limits<float>::infinity(), "null"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
    };
    for (const auto& c : cases) {
        // The value is printed so that a failing row can be found among the others.
        EXPECT_EQ(json_float32(c.value), c.text) << "value " << c.value;
    }
}

struct DoubleCase {
    double value;
    const char* text;
};

// 0.00001 against 9.9e-6, and 9999999999999998.0 against 1e16, test the lower and upper bounds of
// double's plain range.
TEST(JsonFloat64, WritesTheDocumentedForms) {
    const DoubleCase cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {2.5, "2.5"},
        {0.1, "0.1"},
        {183.29931972789115, "183.29931972789115"},
        {0.00001, "0.00001"},
        {0.0000099, "9.9e-6"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e+16"},
        {-1.5e300, "-1.5e+300"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::infinity(), "null"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_float64(c.value), c.text) << "value " << c.value;
    }
}

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }
std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// The text must read back as the same bits, and must be in the notation its magnitude asks for.
template <typename Float>
void expect_round_trip(Float value, const std::string& text, double plain_low, double plain_high) {
    Float back{};
    const auto result = std::from_chars(text.data(), text.data() + text.size(), back);
    // Both checks together require the whole text to be one number with nothing left over.
    ASSERT_EQ(result.ec, std::errc{}) << text;
    ASSERT_EQ(result.ptr, text.data() + text.size()) << text;
    ASSERT_EQ(bits(back), bits(value)) << text;
    // Example: 1e13f gives magnitude 1e13, which is not below plain_high, so the text must contain
    // an 'e', as "1e+13" does.
    const double magnitude = std::fabs(static_cast<double>(value));
    const bool plain = magnitude >= plain_low && magnitude < plain_high;
    EXPECT_EQ(text.find('e') == std::string::npos, plain) << text;
    if (plain) {
        // With the check on the next line, a plain text needs a digit after its point: "80.0"
        // passes, while "80" and "80." fail.
        EXPECT_NE(text.find('.'), std::string::npos) << text;
        EXPECT_NE(text.back(), '.') << text;
    }
}

TEST(JsonFloat32, RandomBitPatternsReadBackExactly) {
    // A fixed seed makes a failure repeat. Raw 32-bit patterns reach subnormals, NaNs and
    // infinities as well as ordinary values.
    std::mt19937 random(20260316);
    for (int i = 0; i < 200000; ++i) {
        const float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        const std::string text = json_float32(value);
        // "null" cannot read back, so non-finite values only have their text checked.
        if (!std::isfinite(value)) {
            ASSERT_EQ(text, "null");
            continue;
        }
        expect_round_trip(value, text, 1e-6, 1e13);
    }
}

TEST(JsonFloat64, RandomBitPatternsReadBackExactly) {
    // The 64-bit engine fills every bit of each double, where std::mt19937 would leave the high
    // half zero.
    std::mt19937_64 random(20260316);
    for (int i = 0; i < 200000; ++i) {
        const double value = std::bit_cast<double>(static_cast<std::uint64_t>(random()));
        const std::string text = json_float64(value);
        if (!std::isfinite(value)) {
            ASSERT_EQ(text, "null");
            continue;
        }
        expect_round_trip(value, text, 1e-5, 1e16);
    }
}

struct StringCase {
    std::string input;
    std::string json;
};

TEST(JsonString, EscapesWhatJsonRequiresAndNothingElse) {
    const StringCase cases[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"C:\\Music\\a.flac", "\"C:\\\\Music\\\\a.flac\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"/home/u/x.wav", "\"/home/u/x.wav\""},
        {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
        {"\x7f", "\"\x7f\""},
        {"Caf\xC3\xA9", "\"Caf\xC3\xA9\""},
        {"\xF0\x9F\x8E\xB5", "\"\xF0\x9F\x8E\xB5\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_string(c.input), c.json);
    }
}

TEST(JsonString, ReplacesIllFormedUtf8) {
    // The bytes each ill-formed part of the input becomes, as the expected outputs show.
    const std::string fffd = "\xEF\xBF\xBD";
    const StringCase cases[] = {
        {"a\xFF" "b", "a" + fffd + "b"},
        {"\xC3", fffd},                                   // truncated two-byte sequence
        {"\xC0\xAF", fffd + fffd},                        // overlong slash
        {"\xE0\x80\x80", fffd + fffd + fffd},             // overlong three-byte form
        {"\xED\xA0\x80", fffd + fffd + fffd},             // encoded surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
        {"\xE2\x82" "A", fffd + "A"},                     // one replacement for the subpart
        {"\xF0\x9F\x8E", fffd},
        {"ok\xC3\xA9", "ok\xC3\xA9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_valid_utf8(c.input), c.json);
        // is_valid_utf8 must be true exactly for the inputs that to_valid_utf8 leaves unchanged.
        EXPECT_EQ(is_valid_utf8(c.input), c.input == c.json);
        // json_string repairs the text as well as quoting it.
        EXPECT_EQ(json_string(c.input), "\"" + c.json + "\"");
    }
}

// Long texts are looked at several bytes at a time: a character that needs care is found at
// every place of such a text, next to plain text on both sides.
TEST(JsonString, FindsEveryCharacterThatNeedsCareInLongTexts) {
    const std::string fffd = "\xEF\xBF\xBD";
    const StringCase specials[] = {
        {"\"", "\\\""}, {"\\", "\\\\"}, {"\n", "\\n"}, {std::string(1, '\0'), "\\u0000"},
        {"\x1f", "\\u001f"}, {"\x7f", "\x7f"}, {"\xC3\xA9", "\xC3\xA9"}, {"\xFF", fffd},
        {"\xE2\x82", fffd},
    };
    // 32 plain bytes; `at` runs from 0 to 32, giving 33 places, both ends included.
    const std::string plain = "0123456789abcdefghijklmnopqrstuv";
    for (const auto& special : specials) {
        for (std::size_t at = 0; at <= plain.size(); ++at) {
            // A truncated sequence placed at the end, or before a plain byte, must still become
            // exactly one replacement.
            const std::string input = plain.substr(0, at) + special.input + plain.substr(at);
            EXPECT_EQ(json_string(input), "\"" + plain.substr(0, at) + special.json + plain.substr(at) + "\"")
                << "at " << at;
        }
    }
}

}  // namespace
}  // namespace orvane
