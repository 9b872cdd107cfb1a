/*
 * Checks how Params is written as JSON (a compact form, and a pretty form appended at an indent
 * level) and read back by deserialize_params. The reader is tested for which documents it accepts,
 * how it converts numbers into each field's type, and whether every finite value survives a round
 * trip through both forms. Most reader cases start from defaults_compact and change one member
 * through with_member. The random test walks params_fields, whose entries pair each key with a
 * member pointer, so that every field is compared without naming each one.
 */
#include "shared/params.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>

namespace orvane {
namespace {

// The exact compact text of a default Params. Its twelve members appear in the order the writer
// uses, which is also the order of the array form and of params_field_index.
const std::string defaults_compact =
    R"({"angle":22.5,"distance":0.6,"expansion":0.5,"clarity":0.0,"mode":0,"bypass":false,)"
    R"("head_size":1,"v_bass_on":false,"v_bass_freq":80.0,"v_bass_weight":0.35,"mid_comp_on":false,)"
    R"("mid_comp_amount":0.0})";

TEST(ParamsJson, DefaultsInCompactForm) { EXPECT_EQ(serialize_params(Params{}), defaults_compact); }

// At level n, members are indented by 2·(n+1) spaces and the closing brace by 2·n, while the
// opening brace gets no indent. At level 1, for example, members start with four spaces and the
// text ends with "  }".
TEST(ParamsJson, PrettyFormIndentsByLevel) {
    std::string level0;
    serialize_params_pretty(level0, Params{}, 0);
    EXPECT_EQ(level0,
              "{\n  \"angle\": 22.5,\n  \"distance\": 0.6,\n  \"expansion\": 0.5,\n  \"clarity\": 0.0,\n"
              "  \"mode\": 0,\n  \"bypass\": false,\n  \"head_size\": 1,\n  \"v_bass_on\": false,\n"
              "  \"v_bass_freq\": 80.0,\n  \"v_bass_weight\": 0.35,\n  \"mid_comp_on\": false,\n"
              "  \"mid_comp_amount\": 0.0\n}");

    // Starting from "x" shows that the writer appends to the string rather than replacing it.
    std::string level1 = "x";
    Params changed;
    changed.mode = -7;
    changed.bypass = true;
    // Written as "1e+20", the same exponent form that json_float32 produces.
    changed.angle = 1e20f;
    serialize_params_pretty(level1, changed, 1);
    EXPECT_TRUE(level1.starts_with("x{\n    \"angle\": 1e+20,\n")) << level1;
    EXPECT_NE(level1.find("\n    \"mode\": -7,\n    \"bypass\": true,\n"), std::string::npos) << level1;
    EXPECT_TRUE(level1.ends_with("\n    \"mid_comp_amount\": 0.0\n  }")) << level1;
}

TEST(ParamsJson, FieldIndexMatchesKeysExactly) {
    // Indices follow the member order of defaults_compact (angle 0, mode 4, mid_comp_amount 11).
    // The lookup is exact, so case or a trailing blank makes it fail.
    EXPECT_EQ(params_field_index("angle"), 0u);
    EXPECT_EQ(params_field_index("mode"), 4u);
    EXPECT_EQ(params_field_index("mid_comp_amount"), 11u);
    EXPECT_EQ(params_field_index("Angle"), std::nullopt);
    EXPECT_EQ(params_field_index("angle "), std::nullopt);
    EXPECT_EQ(params_field_index(""), std::nullopt);
}

// The defaults object with one member's text replaced, e.g. with_member("mode", "1.0").
std::string with_member(const std::string& key, const std::string& value_text) {
    // The key must be one of defaults_compact's keys. The value is taken to end at the next comma
    // or closing brace, which holds because no default value contains either. Example:
    // with_member("mode", "1.0") turns "mode":0 into "mode":1.0.
    std::string text = defaults_compact;
    const std::string marker = "\"" + key + "\":";
    const std::size_t start = text.find(marker) + marker.size();
    const std::size_t end = text.find_first_of(",}", start);
    return text.replace(start, end - start, value_text);
}

struct ReadCase {
    const char* name;
    std::string document;
    bool valid;
};

TEST(ParamsJson, ReaderAcceptsAndRejectsDocuments) {
    const std::string defaults_array = "[22.5,0.6,0.5,0.0,0,false,1,false,80.0,0.35,false,0.0]";
    const ReadCase cases[] = {
        {"compact defaults", defaults_compact, true},
        {"leading and trailing white space", " \t\r\n" + defaults_compact + "\n \t\r", true},
        {"byte-order mark", "\xEF\xBB\xBF" + defaults_compact, false},
        {"text after the value", defaults_compact + " x", false},
        {"second value", defaults_compact + "{}", false},
        {"array form", defaults_array, true},
        {"eleven values", "[22.5,0.6,0.5,0.0,0,false,1,false,80.0,0.35,false]", false},
        {"thirteen values", "[22.5,0.6,0.5,0.0,0,false,1,false,80.0,0.35,false,0.0,0]", false},
        {"empty array", "[]", false},
        {"integer for a float", with_member("angle", "30"), true},
        {"fraction for an integer", with_member("mode", "1.0"), false},
        {"exponent for an integer", with_member("mode", "1e0"), false},
        {"integer beyond 32 bits", with_member("head_size", "2147483648"), false},
        {"smallest integer", with_member("head_size", "-2147483648"), true},
        {"number for a boolean", with_member("bypass", "1"), false},
        {"null for a float", with_member("angle", "null"), false},
        {"string for a float", with_member("angle", "\"22.5\""), false},
        {"beyond float range", with_member("angle", "1e39"), true},
        {"beyond double range", with_member("angle", "1e309"), false},
        {"below float range", with_member("angle", "1e-60"), true},
        {"leading zero", with_member("angle", "01"), false},
        {"plus sign", with_member("angle", "+1"), false},
        {"bare point", with_member("angle", "1."), false},
        {"missing clarity", R"({"angle":22.5,"distance":0.6,"expansion":0.5,"mode":0,"bypass":false,)"
                            R"("head_size":1,"v_bass_on":false,"v_bass_freq":80.0,"v_bass_weight":0.35,)"
                            R"("mid_comp_on":false,"mid_comp_amount":0.0})",
         false},
        {"duplicate key", R"({"angle":1,)" + defaults_compact.substr(1), false},
        {"unknown key", R"({"extra":{"a":[1,"x",null,true]},)" + defaults_compact.substr(1), true},
        {"unknown key twice", R"({"x":1,"x":2,)" + defaults_compact.substr(1), true},
        {"unknown key with invalid value", R"({"extra":[1,],)" + defaults_compact.substr(1), false},
        {"escaped key", R"({"\u0061ngle":1,)" + defaults_compact.substr(14), true},
        {"trailing comma", defaults_compact.substr(0, defaults_compact.size() - 1) + ",}", false},
        {"string at the top", "\"angle\"", false},
        {"number at the top", "1", false},
        {"null at the top", "null", false},
        {"empty document", "", false},
        {"white space only", "  \n", false},
    };
    for (const auto& c : cases) {
        // The case name and the document are printed, so a failing row can be identified.
        EXPECT_EQ(deserialize_params(c.document).has_value(), c.valid) << c.name << ": " << c.document;
    }
}

TEST(ParamsJson, ReaderStoresValuesByFieldType) {
    auto from_int = deserialize_params(with_member("angle", "30"));
    ASSERT_TRUE(from_int);
    EXPECT_EQ(from_int->angle, 30.0f);

    // Beyond the float range (also just past the rounding limit) a value saturates.
    constexpr float largest = std::numeric_limits<float>::max();
    // Finite inputs beyond float range clamp to ±max rather than becoming infinity. This includes
    // the halfway value, which round-to-nearest-even would otherwise take to infinity.
    const std::pair<const char*, float> saturating[] = {
        {"-1e39", -largest},
        {"3e95", largest},
        {"3.4028235677973366e38", largest},   // halfway to the next power of two
        {"3.4028235677973362e38", largest},   // just below it: rounds to the largest float
        {"-1.7976931348623157e308", -largest},
    };
    for (const auto& [text, expected] : saturating) {
        auto read = deserialize_params(with_member("clarity", text));
        ASSERT_TRUE(read) << text;
        EXPECT_EQ(read->clarity, expected) << text;
    }

    // A value below float range underflows to zero but keeps its sign, so -1e-60 reads as -0.0.
    auto tiny = deserialize_params(with_member("clarity", "-1e-60"));
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->clarity, 0.0f);
    EXPECT_TRUE(std::signbit(tiny->clarity));

    // Read through a double first, this number would land one float step off.
    auto direct = deserialize_params(with_member("distance", "7.038531e-26"));
    ASSERT_TRUE(direct);
    // The same literal appears in the json_float32 table, so the writer's text and the reader's
    // value agree for this number.
    EXPECT_EQ(direct->distance, 7.038531e-26f);

    // Array positions map to fields in member order, so -6 lands in head_size and the three trues
    // land in bypass, v_bass_on and mid_comp_on. Integers are accepted for the float fields.
    auto array = deserialize_params("[1,2,3,4,5,true,-6,true,9,10,true,12]");
    ASSERT_TRUE(array);
    const Params expected{1, 2, 3, 4, 5, true, -6, true, 9, 10, true, 12};
    EXPECT_EQ(*array, expected);

    // Keys in reverse order must give the same Params as the array, so the reader does not depend
    // on member order.
    auto reordered = deserialize_params(
        R"({"mid_comp_amount":12,"mid_comp_on":true,"v_bass_weight":10,"v_bass_freq":9,"v_bass_on":true,)"
        R"("head_size":-6,"bypass":true,"mode":5,"clarity":4,"expansion":3,"distance":2,"angle":1})");
    ASSERT_TRUE(reordered);
    EXPECT_EQ(*reordered, expected);
}

// A Params that holds a value no reader gives (an infinity, NaN) is still written as a
// document that reads back, with the value the reader would have made of it.
TEST(ParamsJson, ValuesThatAreNotFiniteAreWrittenSoThatTheyReadBack) {
    constexpr float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        float written;
        const char* text;
        float read;
    };
    // Infinities are written as ±max, which reads back as ±max. Any NaN, whatever its sign or
    // kind, is written as the field's default (80.0 for v_bass_freq).
    const Case cases[] = {
        {infinity, "3.4028235e+38", std::numeric_limits<float>::max()},
        {-infinity, "-3.4028235e+38", -std::numeric_limits<float>::max()},
        {std::numeric_limits<float>::quiet_NaN(), "80.0", 80.0f},  // the field's default
        {-std::numeric_limits<float>::signaling_NaN(), "80.0", 80.0f},
    };
    for (const Case& c : cases) {
        Params params;
        params.v_bass_freq = c.written;
        std::string pretty;
        serialize_params_pretty(pretty, params, 1);
        // The pretty form puts a blank after the colon, which is why the searched text adds one
        // for it.
        for (const std::string& text : {serialize_params(params), pretty}) {
            EXPECT_NE(text.find(std::string("\"v_bass_freq\":") + (text == pretty ? " " : "") + c.text),
                      std::string::npos)
                << text;
            auto back = deserialize_params(text);
            ASSERT_TRUE(back) << text;
            EXPECT_EQ(back->v_bass_freq, c.read) << text;
        }
    }
}

TEST(ParamsJson, RandomFiniteValuesSurviveBothForms) {
    // A fixed seed makes a failure repeat. The int32 fields take any 32-bit value, negatives
    // included.
    std::mt19937 random(1102);
    auto random_float = [&] {
        while (true) {
            const float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
            if (std::isfinite(value)) return value;
        }
    };
    for (int i = 0; i < 5000; ++i) {
        Params params{random_float(), random_float(), random_float(), random_float(),
                      static_cast<std::int32_t>(random()), (random() & 1) != 0,
                      static_cast<std::int32_t>(random()), (random() & 1) != 0,
                      random_float(), random_float(), (random() & 1) != 0, random_float()};
        std::string pretty;
        // Cycles through indent levels 0, 1 and 2, so the reader is also fed deeper indentation.
        serialize_params_pretty(pretty, params, static_cast<int>(i % 3));
        for (const std::string& text : {serialize_params(params), pretty}) {
            auto back = deserialize_params(text);
            // On failure the reader's error message is printed next to the text it rejected.
            ASSERT_TRUE(back) << text << "\n" << back.error();
            // Bitwise, so that -0.0 and 0.0 count as different.
            for (const auto& field : params_fields) {
                // std::visit receives the member pointer stored in each params_fields entry, and
                // the member's own type picks the comparison.
                std::visit(
                    [&](auto member) {
                        using Value = std::remove_cvref_t<decltype(params.*member)>;
                        // Floats are compared bitwise; the other fields are compared by value.
                        if constexpr (std::is_same_v<Value, float>) {
                            ASSERT_EQ(std::bit_cast<std::uint32_t>(back.value().*member),
                                      std::bit_cast<std::uint32_t>(params.*member))
                                << field.name << " in " << text;
                        } else {
                            ASSERT_EQ(back.value().*member, params.*member) << field.name;
                        }
                    },
                    field.member);
            }
        }
    }
}

}  // namespace
}  // namespace orvane
