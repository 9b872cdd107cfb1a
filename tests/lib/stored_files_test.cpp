/*
 * Tests the text formats of the settings, presets and queue documents and the files that hold
 * them. Fixed examples pin the exact layouts and the readers' rejections. AcceptedDocuments then
 * makes thousands of random documents the readers must accept, and each read result must survive a
 * write and a second read bit for bit. The StoredFiles fixture points XDG_CONFIG_HOME and HOME
 * into a temporary folder. Its tests cover saving, loading, silence on missing or invalid files,
 * keeping unreadable presets aside or refusing to save over them, and the messages printed when
 * writes or path lookups fail.
 */
#include "lib/stored_files.h"

#include "lib/data_folder.h"
#include "scoped_move_calls.h"
#include "temporary_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {
namespace {

using orvane::testing::read_bytes;
using orvane::testing::ScopedEnvironment;
using orvane::testing::TemporaryFolder;
using orvane::testing::write_bytes;
using ::testing::HasSubstr;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Default Params written at the top level: two-space indent, fields in a fixed order, no final
// line feed.
const std::string defaults_pretty_level0 =
    "{\n  \"angle\": 22.5,\n  \"distance\": 0.6,\n  \"expansion\": 0.5,\n  \"clarity\": 0.0,\n"
    "  \"mode\": 0,\n  \"bypass\": false,\n  \"head_size\": 1,\n  \"v_bass_on\": false,\n"
    "  \"v_bass_freq\": 80.0,\n  \"v_bass_weight\": 0.35,\n  \"mid_comp_on\": false,\n"
    "  \"mid_comp_amount\": 0.0\n}";

// The same document as it appears as a value inside the presets object: members indented four
// spaces and the closing brace two.
const std::string defaults_pretty_level1 =
    "{\n    \"angle\": 22.5,\n    \"distance\": 0.6,\n    \"expansion\": 0.5,\n    \"clarity\": 0.0,\n"
    "    \"mode\": 0,\n    \"bypass\": false,\n    \"head_size\": 1,\n    \"v_bass_on\": false,\n"
    "    \"v_bass_freq\": 80.0,\n    \"v_bass_weight\": 0.35,\n    \"mid_comp_on\": false,\n"
    "    \"mid_comp_amount\": 0.0\n  }";

TEST(StoredFileText, Layouts) {
    EXPECT_EQ(settings_document(Params{}), defaults_pretty_level0);
    EXPECT_EQ(presets_document({}), "{}");
    // The quotes in the preset name are escaped, and the nested document is indented one level
    // deeper.
    EXPECT_EQ(presets_document({{"WIDE \"A\"", Params{}}}), "{\n  \"WIDE \\\"A\\\"\": " + defaults_pretty_level1 + "\n}");
    EXPECT_EQ(queue_document({}), "[]");
    // The queue is written on one line without spaces, with each backslash doubled.
    EXPECT_EQ(queue_document({"C:\\Music\\a.flac", "C:\\Music\\b.wav"}), R"(["C:\\Music\\a.flac","C:\\Music\\b.wav"])");
    EXPECT_EQ(queue_document({"/m\xC3\xBAsica/a.flac"}), "[\"/m\xC3\xBAsica/a.flac\"]");
    // A file name that is not valid UTF-8 still gives valid JSON text.
    EXPECT_EQ(queue_document({"/music/\xE9t\xE9.wav"}), "[\"/music/\xEF\xBF\xBDt\xEF\xBF\xBD.wav\"]");
}

TEST(StoredFileText, PresetsReadBack) {
    Params wide;
    wide.expansion = 1.0f;
    const PresetMap presets{{"WIDE", wide}, {"", Params{}}, {"NEAR\n", Params{}}};
    // Names that are empty or end in a line feed survive the round trip.
    EXPECT_EQ(parse_presets_document(presets_document(presets)), presets);
    EXPECT_EQ(parse_presets_document("{}"), PresetMap{});

    const std::string twice = "{\"A\": " + settings_document(Params{}) + ", \"A\": " + settings_document(wide) + "}";
    // A repeated name keeps its last value.
    EXPECT_EQ(parse_presets_document(twice), (PresetMap{{"A", wide}}));

    const std::string one_invalid = "{\"A\": " + settings_document(Params{}) + ", \"B\": {}}";
    // A single member that is not valid Params makes the whole document fail, and so do a
    // top-level array and text after the object.
    EXPECT_FALSE(parse_presets_document(one_invalid));
    EXPECT_FALSE(parse_presets_document("[]"));
    EXPECT_FALSE(parse_presets_document("{} x"));
}

TEST(StoredFileText, QueueReadsBack) {
    const std::vector<std::string> paths{"/a b/c.flac", "C:\\x\\\"y\".mp3", "\xC3\xA9"};
    EXPECT_EQ(parse_queue_document(queue_document(paths)), paths);
    // White space around an empty array is accepted; a non-string element, trailing text or an
    // object is not.
    EXPECT_EQ(parse_queue_document(" [ ] \n"), std::vector<std::string>{});
    EXPECT_FALSE(parse_queue_document("[\"a\",1]"));
    EXPECT_FALSE(parse_queue_document("[\"a\"],"));
    EXPECT_FALSE(parse_queue_document("{}"));
}

// Documents that the readers accept, made at random: every value kind and number form the
// readers take, keys in any order, unknown keys, escapes and white space, and the edge values
// of the float range.
class AcceptedDocuments {
public:
    // Seeded mt19937, so a fixed seed gives the same documents on every run.
    explicit AcceptedDocuments(std::uint32_t seed) : random_(seed) {}

    std::string params() {
        // One time in four the fields come as a bare array of values in params_fields order
        // instead of an object.
        if (chance(4)) return params_array();
        std::vector<std::string> members;
        for (const auto& field : params_fields) {
            members.push_back(key_text(field.name) + colon() + value_text(field));
        }
        // Up to two unknown members with arbitrary values are added, then all members are shuffled
        // so the reader cannot rely on their order.
        for (int extra = pick(0, 2); extra > 0; --extra) members.push_back(string_text() + colon() + any_value(2));
        std::shuffle(members.begin(), members.end(), random_);
        return space() + "{" + joined(members) + "}" + space();
    }

    std::string presets() {
        std::vector<std::string> members;
        std::vector<std::string> names;
        for (int count = pick(0, 5); count > 0; --count) {
            // Now and then a name comes twice: the later value is the one kept.
            names.push_back(!names.empty() && chance(6) ? names[static_cast<std::size_t>(pick(0, static_cast<int>(names.size()) - 1))]
                                                         : string_text());
            members.push_back(names.back() + colon() + params());
        }
        return space() + "{" + joined(members) + "}" + space();
    }

    std::string queue() {
        std::vector<std::string> paths;
        for (int count = pick(0, 6); count > 0; --count) paths.push_back(space() + string_text() + space());
        return space() + "[" + joined(paths) + "]" + space();
    }

private:
    // Both bounds are inclusive: pick(0, 3) yields 0, 1, 2 or 3.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    // True with probability 1 / one_in, so chance(2) is a coin toss.
    bool chance(int one_in) { return pick(1, one_in) == 1; }
    template <typename T, std::size_t N>
    T element(const std::array<T, N>& items) { return items[static_cast<std::size_t>(pick(0, static_cast<int>(N) - 1))]; }

    std::string space() {
        static constexpr std::array<char, 4> blanks = {' ', '\t', '\n', '\r'};
        std::string out;
        // Half the time there is no white space; otherwise one to three of the four characters
        // JSON allows.
        for (int n = chance(2) ? 0 : pick(1, 3); n > 0; --n) out += blanks[pick(0, 3)];
        return out;
    }
    std::string colon() { return space() + ":" + space(); }
    std::string joined(const std::vector<std::string>& items) {
        std::string out;
        // Commas go only between items, so the result never has the trailing comma the readers
        // reject.
        for (std::size_t i = 0; i < items.size(); ++i) out += (i > 0 ? "," : "") + space() + items[i] + space();
        return out;
    }

    std::string params_array() {
        std::vector<std::string> values;
        for (const auto& field : params_fields) values.push_back(value_text(field));
        return space() + "[" + joined(values) + "]" + space();
    }

    // The type behind the member pointer decides the text: floats get any number form, bools a
    // literal, any other field an integer.
    std::string value_text(const ParamsField& field) {
        return std::visit(
            [&](auto member) -> std::string {
                using Value = std::remove_cvref_t<decltype(Params{}.*member)>;
                if constexpr (std::is_same_v<Value, float>) {
                    return number_text();
                } else if constexpr (std::is_same_v<Value, bool>) {
                    return chance(2) ? "true" : "false";
                } else {
                    return integer_text();
                }
            },
            field.member);
    }

    std::string integer_text() {
        // The 32-bit extremes and "-0" are the likeliest edge cases for an integer reader.
        static constexpr std::array<std::string_view, 5> edges = {"-2147483648", "2147483647", "0", "-0", "1"};
        if (chance(3)) return std::string(element(edges));
        return std::to_string(std::uniform_int_distribution<std::int32_t>(
            std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max())(random_));
    }

    std::string number_text() {
        // Values beyond the float range in both directions, at and just past its largest finite
        // value, and near its smallest normal and subnormal. Also values beyond the double range,
        // and plain forms with a capital E or an explicit plus sign.
        static constexpr std::array<std::string_view, 27> edges = {
            "3e95", "-3e95", "1e-50", "-1e-50", "-0", "0", "-0.0", "0.0",
            "3.4028235e38", "-3.4028235e+38", "3.4028236e38", "3.4028235677973366e38",
            "3.4028235677973362e38", "1.17549435e-38", "1.4e-45", "-1.4e-45", "7e-46", "7.1e-46",
            "1e-400", "1.7976931348623157e308", "-1e308", "4.9e-324", "1E5", "1e+5",
            "123456789012345678901234567890", "0.000001", "22.5",
        };
        switch (pick(0, 3)) {
            case 0: return std::string(element(edges));
            case 1: {
                float value;
                do {
                    // A random bit pattern taken as a float; infinities and NaNs are drawn again,
                    // since JSON has no number for them.
                    value = std::bit_cast<float>(static_cast<std::uint32_t>(random_()));
                } while (!std::isfinite(value));
                char buffer[64];
                // to_chars without a format writes the shortest text that reads back to the same
                // float.
                return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
            }
            default: return decimal_text();
        }
    }

    // Any JSON number whose magnitude stays within the 64-bit range.
    std::string decimal_text() {
        std::string out = chance(2) ? "-" : "";
        if (chance(4)) {
            out += '0';
        } else {
            // The first digit is 1 to 9, as JSON allows no leading zero before further digits.
            out += static_cast<char>('1' + pick(0, 8));
            for (int n = pick(0, 12); n > 0; --n) out += static_cast<char>('0' + pick(0, 9));
        }
        if (chance(2)) {
            out += '.';
            for (int n = pick(1, 12); n > 0; --n) out += static_cast<char>('0' + pick(0, 9));
        }
        if (chance(2)) {
            out += chance(2) ? 'e' : 'E';
            static constexpr std::array<std::string_view, 3> signs = {"", "+", "-"};
            out += signs[pick(0, 2)];
            // At most 13 integer digits and an exponent of 290 keep the magnitude below about
            // 1e303, inside the double range.
            out += std::to_string(pick(0, 290));
        }
        return out;
    }

    // A known key, sometimes with a letter written as an escape.
    std::string key_text(std::string_view name) {
        std::string out = "\"";
        for (char c : name) {
            if (chance(8)) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
                out += escape;
            } else {
                out += c;
            }
        }
        return out + "\"";
    }

    // A JSON string of any characters: plain ASCII, raw UTF-8 of every length, escapes of every
    // kind (control characters, quotes, surrogate pairs).
    std::string string_text() {
        std::string out = "\"";
        for (int n = pick(0, 10); n > 0; --n) {
            switch (pick(0, 5)) {
                case 0: {
                    const char c = static_cast<char>(pick(0x20, 0x7E));
                    // A quote or backslash in the printable range needs a preceding backslash to
                    // stay inside the string.
                    if (c == '"' || c == '\\') out += '\\';
                    out += c;
                    break;
                }
                case 1: {
                    static constexpr std::array<std::string_view, 9> escapes = {
                        "\\\"", "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t", "\\u0000"};
                    out += element(escapes);
                    break;
                }
                case 2: {
                    char escape[8];
                    // Control characters 0x01 to 0x1F, which JSON allows only in escaped form.
                    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(pick(0x01, 0x1F)));
                    out += escape;
                    break;
                }
                case 3: out += "\\uD83C\\uDFB5"; break;  // a surrogate pair
                case 4: {
                    static constexpr std::array<std::string_view, 5> raw = {
                        "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x8E\xB6", "\xEF\xBF\xBD", "\xE6\xA8\x82"};
                    out += element(raw);
                    break;
                }
                default: out += static_cast<char>(pick('a', 'z')); break;
            }
        }
        return out + "\"";
    }

    // Any valid JSON value, for the members the reader skips.
    std::string any_value(int depth) {
        // At depth zero only cases 0 to 4 are reachable, so nesting stops after two levels of
        // arrays or objects.
        switch (pick(0, depth > 0 ? 6 : 4)) {
            case 0: return "null";
            case 1: return chance(2) ? "true" : "false";
            case 2: return decimal_text();
            case 3: return "1e999";  // beyond every range, but only skipped
            case 4: return string_text();
            case 5: {
                std::vector<std::string> items;
                for (int n = pick(0, 3); n > 0; --n) items.push_back(any_value(depth - 1));
                return "[" + joined(items) + "]";
            }
            default: {
                std::vector<std::string> members;
                for (int n = pick(0, 3); n > 0; --n) members.push_back(string_text() + colon() + any_value(depth - 1));
                return "{" + joined(members) + "}";
            }
        }
    }

    std::mt19937 random_;
};

// Floats compared by their bits, so that -0.0 and 0.0 differ.
bool same_values(const Params& a, const Params& b) {
    bool same = true;
    // Visits every field through its member pointer; once any field differs, same stays false.
    for (const auto& field : params_fields) {
        std::visit(
            [&](auto member) {
                using Value = std::remove_cvref_t<decltype(a.*member)>;
                if constexpr (std::is_same_v<Value, float>) {
                    same = same && std::bit_cast<std::uint32_t>(a.*member) == std::bit_cast<std::uint32_t>(b.*member);
                } else {
                    same = same && a.*member == b.*member;
                }
            },
            field.member);
    }
    return same;
}

bool same_values(const PresetMap& a, const PresetMap& b) {
    // Equal sizes, plus every key of a found in b with the same values, means the two maps hold
    // the same entries.
    return a.size() == b.size() && std::all_of(a.begin(), a.end(), [&](const auto& entry) {
               const auto found = b.find(entry.first);
               return found != b.end() && same_values(entry.second, found->second);
           });
}

// Per test; with fixed seeds a failure repeats with the same document.
constexpr int round_trips = 3000;

// Whatever a reader accepts, the program writes in a form that reads back as the same values.
TEST(StoredFileText, EveryAcceptedSettingsDocumentReadsBackAfterWriting) {
    AcceptedDocuments documents(1102);
    for (int i = 0; i < round_trips; ++i) {
        const std::string document = documents.params();
        const auto read = deserialize_params(document);
        ASSERT_TRUE(read) << read.error() << " in the generated document\n" << document;
        // Both writers, settings_document and serialize_params, must produce text that reads back.
        for (const std::string& written : {settings_document(*read), serialize_params(*read)}) {
            const auto again = deserialize_params(written);
            ASSERT_TRUE(again) << again.error() << " in\n" << written << "\nwritten from\n" << document;
            // Compared by bits, so a -0 read back as +0, or a value rounded differently, fails
            // here.
            ASSERT_TRUE(same_values(*read, *again)) << written << "\nwritten from\n" << document;
        }
    }
}

TEST(StoredFileText, EveryAcceptedPresetsDocumentReadsBackAfterWriting) {
    AcceptedDocuments documents(1103);
    for (int i = 0; i < round_trips; ++i) {
        const std::string document = documents.presets();
        const auto read = parse_presets_document(document);
        ASSERT_TRUE(read) << read.error() << " in the generated document\n" << document;
        const std::string written = presets_document(*read);
        const auto again = parse_presets_document(written);
        ASSERT_TRUE(again) << again.error() << " in\n" << written << "\nwritten from\n" << document;
        ASSERT_TRUE(same_values(*read, *again)) << written << "\nwritten from\n" << document;
    }
}

TEST(StoredFileText, EveryAcceptedQueueDocumentReadsBackAfterWriting) {
    AcceptedDocuments documents(1108);
    for (int i = 0; i < round_trips; ++i) {
        const std::string document = documents.queue();
        const auto read = parse_queue_document(document);
        ASSERT_TRUE(read) << read.error() << " in the generated document\n" << document;
        const std::string written = queue_document(*read);
        // The generated document is printed on failure so the case can be reproduced by hand.
        ASSERT_EQ(parse_queue_document(written), *read) << written << "\nwritten from\n" << document;
    }
}

// Every test gets a data folder of its own through XDG_CONFIG_HOME.
class StoredFiles : public ::testing::Test {
protected:

    // Names only, sorted, so expectations can list the files in a fixed order.
    std::vector<std::filesystem::path> data_files() const {
        std::vector<std::filesystem::path> names;
        for (const auto& entry : std::filesystem::directory_iterator(data)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    TemporaryFolder folder;
    // Members are built in order, so the folder exists before these variables name places inside
    // it.
    ScopedEnvironment xdg_config_home{"XDG_CONFIG_HOME", folder.path().c_str()};
    ScopedEnvironment home{"HOME", (folder.path() / "home").c_str()};
    // The folder under XDG_CONFIG_HOME where the tests expect the stores to put their files.
    std::filesystem::path data = folder.path() / "velmarin" / "ORVANE DESKTOP";
};

TEST_F(StoredFiles, FirstSavesCreateTheFiles) {
    Params params;
    params.angle = 30.0f;
    // A first save into a folder that does not yet exist prints nothing.
    CaptureStderr();
    save_settings(params);
    save_presets({{"ONE", params}});
    save_queue({"/music/a.flac"});
    EXPECT_EQ(GetCapturedStderr(), "");

    EXPECT_EQ(read_bytes(data / "settings.json"), settings_document(params));
    EXPECT_EQ(read_bytes(data / "presets.json"), presets_document({{"ONE", params}}));
    EXPECT_EQ(read_bytes(data / "queue.json"), R"(["/music/a.flac"])");
    EXPECT_EQ(load_settings(), params);
    EXPECT_EQ(load_presets(), (PresetMap{{"ONE", params}}));
    EXPECT_EQ(load_queue(), std::vector<std::string>{"/music/a.flac"});

    save_presets({});
    EXPECT_EQ(read_bytes(data / "presets.json"), "{}");
    // Saving {} writes "{}", and the folder holds only the three files, with nothing temporary
    // left behind.
    EXPECT_EQ(data_files(), (std::vector<std::filesystem::path>{"presets.json", "queue.json", "settings.json"}));
}

TEST_F(StoredFiles, MissingOrInvalidFilesLoadAsNothingSilently) {
    CaptureStderr();
    EXPECT_EQ(load_settings(), std::nullopt);
    EXPECT_EQ(load_presets(), PresetMap{});
    EXPECT_EQ(load_queue(), std::vector<std::string>{});
    // Loading alone leaves the data folder in place.
    EXPECT_TRUE(std::filesystem::is_directory(data));

    std::string lacking_clarity = settings_document(Params{});
    // Removing the clarity member leaves a known field missing, which makes the settings reader
    // reject the document as a whole.
    lacking_clarity.erase(lacking_clarity.find("  \"clarity\""), std::string("  \"clarity\": 0.0,\n").size());
    write_bytes(data / "settings.json", lacking_clarity);
    // A null element makes the whole queue unreadable; all of this passes without a message,
    // unlike unreadable presets.
    write_bytes(data / "queue.json", "[\"a\", null]");
    EXPECT_EQ(load_settings(), std::nullopt);
    EXPECT_EQ(load_queue(), std::vector<std::string>{});
    write_bytes(data / "queue.json", "[\"caf\xE9\"]");
    EXPECT_EQ(load_queue(), std::vector<std::string>{});
    EXPECT_EQ(GetCapturedStderr(), "");
}

// A preset with a value beyond the float range used to come back as an infinity, be saved as
// null, and at the next start take every preset with it.
TEST_F(StoredFiles, AValueBeyondTheFloatRangeKeepsEveryPresetAcrossSaveAndRestart) {
    std::string beyond = settings_document(Params{});
    // Swaps the default angle for a number far beyond the float range in the HUGE preset.
    beyond.replace(beyond.find("22.5"), 4, "3e95");
    Params wide;
    wide.expansion = 1.0f;
    // Called first, because write_bytes below needs the data folder to be there.
    ASSERT_TRUE(presets_file_path());
    write_bytes(data / "presets.json", "{\"HUGE\": " + beyond + ", \"WIDE\": " + settings_document(wide) + "}");

    CaptureStderr();
    PresetMap loaded = load_presets();
    ASSERT_EQ(loaded.size(), 2u);
    // The out-of-range angle comes back clamped to the largest finite float rather than as an
    // infinity.
    EXPECT_EQ(loaded.at("HUGE").angle, std::numeric_limits<float>::max());
    loaded.insert_or_assign("NEW", Params{});
    save_presets(loaded);
    const PresetMap after_restart = load_presets();
    EXPECT_EQ(GetCapturedStderr(), "");

    EXPECT_EQ(after_restart, loaded);
    // No kept-aside copy is made, since the file was readable.
    EXPECT_EQ(data_files(), std::vector<std::filesystem::path>{"presets.json"});
}

TEST_F(StoredFiles, UnreadablePresetsAreKeptAsideBeforeAnySave) {
    const std::vector<std::pair<const char*, NoReplaceMoveCalls>> file_systems{
        {"with RENAME_NOREPLACE", no_replace_move_calls},
        {"answering EINVAL to RENAME_NOREPLACE", orvane::testing::without_the_flag()},
    };
    for (const auto& [file_system, calls] : file_systems) {
        SCOPED_TRACE(file_system);
        const orvane::testing::ScopedMoveCalls moves(calls);
        // Each file system starts from an empty data folder.
        std::filesystem::remove_all(data);
        // The trailing comma makes the document invalid.
        const std::string hand_edited = "{\"MINE\": {\"angle\": 30,}}";
        ASSERT_TRUE(presets_file_path());
        write_bytes(data / "presets.json", hand_edited);

        CaptureStderr();
        EXPECT_EQ(load_presets(), PresetMap{});
        const std::string messages = GetCapturedStderr();
        EXPECT_THAT(messages, HasSubstr("[ORVANE] presets.json could not be read"));
        EXPECT_THAT(messages, HasSubstr("presets.json.broken-"));
        // A single line of standard error, naming the copy the file was moved to.
        EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1);

        EXPECT_TRUE(save_presets({{"NEW", Params{}}}));
        const auto files = data_files();
        ASSERT_EQ(files.size(), 2u);
        // Sorted, the kept copy follows presets.json, whose name is a prefix of it.
        EXPECT_TRUE(files[1].string().starts_with("presets.json.broken-")) << files[1];
        EXPECT_EQ(read_bytes(data / files[1]), hand_edited);
        EXPECT_EQ(load_presets(), (PresetMap{{"NEW", Params{}}}));

        // A second broken file within the same second gets a name of its own.
        write_bytes(data / "presets.json", "\xFF");
        CaptureStderr();
        load_presets();
        GetCapturedStderr();
        const auto kept = data_files();
        ASSERT_EQ(kept.size(), 2u);
        EXPECT_EQ(kept[0], files[1]);
        // The later name sorts after the earlier one, which shows it is a new file.
        EXPECT_TRUE(kept[1].string().starts_with("presets.json.broken-")) << kept[1];
        EXPECT_EQ(read_bytes(data / kept[1]), "\xFF");
    }
}

// Where the file can be neither renamed nor linked, it stays, and no save may replace it: the
// presets in it are the user's, to mend by hand.
TEST_F(StoredFiles, UnreadablePresetsThatCannotBeKeptAsideAreNeverSavedOver) {
    const orvane::testing::ScopedMoveCalls moves(orvane::testing::without_the_flag_or_links());
    const std::string hand_edited = "{\"ONE\": {}, \"TWO\": {}, \"THREE\": {},}";
    ASSERT_TRUE(presets_file_path());
    write_bytes(data / "presets.json", hand_edited);

    CaptureStderr();
    EXPECT_EQ(load_presets(), PresetMap{});
    // Neither rename nor link works, so the file stays where it is and this run will not save
    // presets over it.
    EXPECT_THAT(GetCapturedStderr(), HasSubstr("could not be kept aside: Operation not permitted (os error 1); "
                                               "presets are not saved over it in this run\n"));
    CaptureStderr();
    const auto saved = save_presets({{"NEW", Params{}}});
    const std::string messages = GetCapturedStderr();
    ASSERT_FALSE(saved);
    EXPECT_THAT(saved.error(), HasSubstr("presets.json could not be read and is left as it is"));
    // The refused save is reported once on standard error, with the same text it returns.
    EXPECT_EQ(messages, "[ORVANE] Failed to write presets: " + saved.error() + "\n");
    EXPECT_EQ(read_bytes(data / "presets.json"), hand_edited);
    // Neither a copy nor a temporary file was created.
    EXPECT_EQ(data_files(), std::vector<std::filesystem::path>{"presets.json"});

    // Mended by hand, the file is read at the next start and saved over as ever.
    write_bytes(data / "presets.json", "{}");
    // Reading the mended file lifts the refusal for the save that follows.
    EXPECT_EQ(load_presets(), PresetMap{});
    EXPECT_TRUE(save_presets({{"NEW", Params{}}}));
    EXPECT_EQ(read_bytes(data / "presets.json"), presets_document({{"NEW", Params{}}}));
}

TEST_F(StoredFiles, FailedWritesAreReportedAndKeepNothingHalfWritten) {
    for (const char* name : {"settings.json", "presets.json", "queue.json"}) {
        // Folders with content take the three file names, so no save can put a file there; on
        // Linux error 21 is EISDIR.
        std::filesystem::create_directories(data / name);
        write_bytes(data / name / "keep", "x");
    }
    CaptureStderr();
    save_settings(Params{});
    save_presets({});
    save_queue({});
    const std::string messages = GetCapturedStderr();
    EXPECT_THAT(messages, HasSubstr("[ORVANE] Failed to write settings: Is a directory (os error 21)\n"));
    EXPECT_THAT(messages, HasSubstr("[ORVANE] Failed to write presets: Is a directory (os error 21)\n"));
    EXPECT_THAT(messages, HasSubstr("[ORVANE] Failed to write queue: Is a directory (os error 21)\n"));
    // The three folders remain, and no temporary files are left behind.
    EXPECT_EQ(data_files(), (std::vector<std::filesystem::path>{"presets.json", "queue.json", "settings.json"}));
}

TEST_F(StoredFiles, FailedPathLookups) {
    // A file where the first folder of the data path belongs makes the path lookups fail with
    // error 20.
    write_bytes(folder.path() / "velmarin", "a file where the folder belongs");
    CaptureStderr();
    save_settings(Params{});
    save_presets({});
    save_queue({});
    EXPECT_EQ(load_presets(), PresetMap{});
    std::string messages = GetCapturedStderr();
    EXPECT_THAT(messages, HasSubstr("[ORVANE] settings path error: Not a directory (os error 20)\n"));
    EXPECT_THAT(messages, HasSubstr("[ORVANE] presets path error: Not a directory (os error 20)\n"));
    // Three lines in all; the third is counted but its text is not checked.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 3) << messages;

    // With both variables unset no path can be found; only settings and presets report it, and the
    // queue save prints nothing.
    xdg_config_home.set(nullptr);
    home.set(nullptr);
    CaptureStderr();
    save_settings(Params{});
    save_presets({});
    save_queue({});
    EXPECT_EQ(GetCapturedStderr(), "[ORVANE] settings path error: unknown path\n"
                                   "[ORVANE] presets path error: unknown path\n");
}

}  // namespace
}  // namespace orvane
