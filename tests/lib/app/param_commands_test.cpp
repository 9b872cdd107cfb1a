// The parameter and preset commands over the stored files of the test's own data folder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app_fixture.h"
#include "lib/app/param_commands.h"
#include "lib/stored_files.h"
#include "scoped_move_calls.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

class ParamCommands : public AppFixture {
protected:
    // The value is pasted unquoted so that any JSON number text can be sent. For example,
    // set("angle","30") sends {"key":"angle","value":30}.
    Answer set(std::string_view key, std::string_view value) {
        return call("set_param", "{\"key\":\"" + std::string(key) + "\",\"value\":" + std::string(value) + "}");
    }
    // settings.json once every write asked for so far has been made.
    std::string settings_bytes() {
        state().settings_saver.flush();
        return read_bytes(data_file("settings.json"));
    }
    // It flushes first, for the same reason as settings_bytes: a pending write would otherwise
    // look like no file.
    bool settings_file_exists() {
        state().settings_saver.flush();
        return std::filesystem::exists(data_file("settings.json"));
    }
};

TEST_F(ParamCommands, ValuesBecomeTheFieldsType) {
    // Integer fields truncate toward zero (1.7 to 1, -0.9 to 0) and clamp to the 32-bit range (3e9
    // to 2147483647). Flags are true only above 0.5, so 0.5 and -1 are false and 0.51 is true.
    // Float fields keep their value, and 1e20 prints as 1e+20.
    const struct {
        const char* key;
        const char* value;
        const char* stored;  // as get_all_params answers the field
    } cases[] = {
        {"mode", "1.7", "\"mode\":1"},
        {"mode", "-0.9", "\"mode\":0"},
        {"mode", "3e9", "\"mode\":2147483647"},
        {"mode", "-3e9", "\"mode\":-2147483648"},
        {"head_size", "7", "\"head_size\":7"},
        {"bypass", "0.5", "\"bypass\":false"},
        {"bypass", "0.51", "\"bypass\":true"},
        {"v_bass_on", "1", "\"v_bass_on\":true"},
        {"mid_comp_on", "-1", "\"mid_comp_on\":false"},
        {"angle", "0.1", "\"angle\":0.1"},
        {"angle", "1000", "\"angle\":1000.0"},
        {"clarity", "-6", "\"clarity\":-6.0"},
        {"v_bass_freq", "1e20", "\"v_bass_freq\":1e+20"},
        {"mid_comp_amount", "3.4028235e38", "\"mid_comp_amount\":3.4028235e+38"},
        {"mid_comp_amount", "3.40282355e38", "\"mid_comp_amount\":3.4028235e+38"},  // rounds down to the largest
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value);
        // set_param answers null on success.
        EXPECT_EQ(set(c.key, c.value).text, "null");
        EXPECT_THAT(call("get_all_params").text, HasSubstr(c.stored));
    }
}

TEST_F(ParamCommands, TheFirstSetParamWritesTheWholeSettingsFile) {
    ASSERT_TRUE(set("angle", "30").ok);
    // The file is pretty-printed with a two-space indent, in the same field order as
    // get_all_params, with no trailing newline. Fields that were not set are written at their
    // defaults.
    EXPECT_EQ(settings_bytes(),
              "{\n  \"angle\": 30.0,\n  \"distance\": 0.6,\n  \"expansion\": 0.5,\n  \"clarity\": 0.0,\n"
              "  \"mode\": 0,\n  \"bypass\": false,\n  \"head_size\": 1,\n  \"v_bass_on\": false,\n"
              "  \"v_bass_freq\": 80.0,\n  \"v_bass_weight\": 0.35,\n  \"mid_comp_on\": false,\n"
              "  \"mid_comp_amount\": 0.0\n}");
}

TEST_F(ParamCommands, AnUnknownKeyChangesNothingButStillRewritesTheFile) {
    CaptureStderr();
    // Keys are case-sensitive, so "Angle" is unknown and is reported on stderr.
    ASSERT_TRUE(set("Angle", "30").ok);
    EXPECT_THAT(GetCapturedStderr(), HasSubstr("[ORVANE] Unknown param: Angle\n"));
    EXPECT_EQ(current_params(), Params{});
    // settings_document builds the bytes expected for given params. The file is written with the
    // unchanged defaults.
    EXPECT_EQ(settings_bytes(), settings_document(Params{}));
}

// A value beyond the 32-bit float range used to be stored as an infinity, which the settings
// file writes as null: at the next start the file could not be read and all twelve settings
// were back at their defaults.
TEST_F(ParamCommands, AValueBeyondTheFloatRangeKeepsTheOldValue) {
    ASSERT_TRUE(set("angle", "30").ok);
    // Each value lies beyond the largest float, including 3.5e38. Each one is logged as ignored,
    // and angle stays at 30.
    for (const char* huge : {"1e39", "-1e39", "3.5e38", "1e308"}) {
        SCOPED_TRACE(huge);
        CaptureStderr();
        EXPECT_EQ(set("angle", huge).text, "null");
        EXPECT_THAT(GetCapturedStderr(), HasSubstr("[ORVANE] Ignored param angle: "));
        EXPECT_EQ(current_params().angle, 30.0f);
    }
    EXPECT_THAT(settings_bytes(), HasSubstr("\"angle\": 30.0,"));
    // Reading the file back gives the current params, so the file stays loadable.
    EXPECT_EQ(load_settings(), current_params());
    // Integer and flag fields have no such limit: they clamp and compare.
    EXPECT_TRUE(set("mode", "1e39").ok);
    // The integer clamps to its maximum instead of being ignored.
    EXPECT_EQ(current_params().mode, 2147483647);
}

TEST_F(ParamCommands, PresetsAreSortedByTheirBytes) {
    EXPECT_EQ(call("list_presets").text, "[]");
    for (const char* name : {"b", "A", "ab", "a", ""}) {
        ASSERT_TRUE(call("save_preset", "{\"name\":\"" + std::string(name) + "\"}").ok);
    }
    // The sort compares bytes. The empty name comes first, "A" (0x41) comes before "a" (0x61), and
    // "a" comes before "ab" as its prefix.
    EXPECT_EQ(call("list_presets").text, R"(["","A","a","ab","b"])");
}

TEST_F(ParamCommands, PresetNamesAboveTheLimitAreRefusedAndNothingIsStored) {
    // preset_name_limit is the largest accepted length, 256 according to the message below. One
    // more n makes 257.
    const std::string longest(preset_name_limit, 'n');
    EXPECT_EQ(call("save_preset", "{\"name\":\"" + longest + "n\"}").text,
              "a preset name may be at most 256 bytes long; this one has 257");
    // Bytes count, not characters: 129 two-byte letters are 258 bytes.
    std::string accented;
    for (int i = 0; i < 129; ++i) accented += "\xc3\xa9";
    EXPECT_FALSE(call("save_preset", "{\"name\":\"" + accented + "\"}").ok);
    EXPECT_EQ(call("list_presets").text, "[]");
    // A refused name stores nothing and does not even create presets.json.
    EXPECT_FALSE(std::filesystem::exists(data_file("presets.json")));

    // A name of exactly the limit is accepted.
    EXPECT_EQ(call("save_preset", "{\"name\":\"" + longest + "\"}").text, "null");
    EXPECT_EQ(call("list_presets").text, "[\"" + longest + "\"]");
}

// A single change, after a quiet spell, is in the file when its command answers.
TEST_F(ParamCommands, ASingleChangeIsInTheSettingsFileWhenTheCommandAnswers) {
    ASSERT_TRUE(set("angle", "30").ok);
    // No flush here: after a quiet spell the saver writes a lone change before set_param answers.
    EXPECT_THAT(read_bytes(data_file("settings.json")), HasSubstr("\"angle\": 30.0,"));

    ASSERT_TRUE(call("save_preset", R"({"name":"WIDE"})").ok);
    ASSERT_TRUE(set("angle", "40").ok);
    state().settings_saver.flush();
    // Waiting twice the saver's delay after the flush leaves no recent write pending, so the load
    // counts as a single change.
    std::this_thread::sleep_for(2 * SettingsSaver::default_delay);  // a quiet spell
    const std::string loaded = call("load_preset", R"({"name":"WIDE"})").text;
    // load_preset answers with the loaded params, serialized like get_all_params. WIDE held angle
    // 30, so the file read right after shows 30 again.
    ASSERT_EQ(loaded, serialize_params(current_params()));
    EXPECT_THAT(read_bytes(data_file("settings.json")), HasSubstr("\"angle\": 30.0,"));
}

// A drag's calls change the parameters at once; the file follows without a flush, soon after.
TEST_F(ParamCommands, TheLastOfManyChangesReachesTheFileOnItsOwn) {
    // There are 101 steps of 0.25 from 10, so the last step sends 35. std::to_string gives text
    // like 10.250000, which is still a JSON number.
    for (int step = 0; step <= 100; ++step) ASSERT_TRUE(set("angle", std::to_string(10 + step * 0.25)).ok);
    EXPECT_EQ(current_params().angle, 35.0f);
    // The test polls for up to 20 seconds, without any flush, until the delayed write matches the
    // last value.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (read_bytes(data_file("settings.json")) != settings_document(current_params()) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(read_bytes(data_file("settings.json")), settings_document(current_params()));
}

TEST_F(ParamCommands, SavingANameTwiceKeepsTheSecondParameters) {
    ASSERT_TRUE(call("save_preset", R"({"name":"WIDE"})").ok);
    ASSERT_TRUE(set("expansion", "1").ok);
    ASSERT_TRUE(call("save_preset", R"({"name":"WIDE"})").ok);
    EXPECT_EQ(call("list_presets").text, R"(["WIDE"])");
    Params wide;
    wide.expansion = 1.0f;
    // presets_document builds the expected bytes. Only the second save's params remain under the
    // name.
    EXPECT_EQ(read_bytes(data_file("presets.json")), presets_document({{"WIDE", wide}}));
}

TEST_F(ParamCommands, LoadingAPresetReplacesTheParametersAndTheSettingsFile) {
    ASSERT_TRUE(set("angle", "40").ok);
    ASSERT_TRUE(set("v_bass_on", "1").ok);
    // A name with escaped quotes is stored, found and loaded as the same bytes.
    ASSERT_TRUE(call("save_preset", R"({"name":"FAR \"40\""})").ok);
    const Params saved = current_params();
    ASSERT_TRUE(set("angle", "12").ok);

    const Answer loaded = call("load_preset", R"({"name":"FAR \"40\""})");
    EXPECT_EQ(loaded.text, serialize_params(saved));
    EXPECT_EQ(call("get_all_params").text, serialize_params(saved));
    // Loading also rewrites settings.json with the preset's params.
    EXPECT_EQ(settings_bytes(), settings_document(saved));
}

TEST_F(ParamCommands, LoadingAnUnknownPresetAnswersNullAndWritesNothing) {
    ASSERT_TRUE(call("save_preset", R"({"name":"wide"})").ok);
    // Preset names are case-sensitive, so "WIDE" does not find "wide".
    EXPECT_EQ(call("load_preset", R"({"name":"WIDE"})").text, "null");
    EXPECT_EQ(current_params(), Params{});
    // An unknown preset leaves the params alone and never starts a settings write.
    EXPECT_FALSE(settings_file_exists());
}

TEST_F(ParamCommands, DeletingRewritesThePresetsFileEvenWhenNothingWasThere) {
    ASSERT_TRUE(call("save_preset", R"({"name":"A"})").ok);
    ASSERT_TRUE(call("save_preset", R"({"name":"B"})").ok);
    EXPECT_EQ(call("delete_preset", R"({"name":"A"})").text, "null");
    EXPECT_EQ(read_bytes(data_file("presets.json")), presets_document({{"B", Params{}}}));
    EXPECT_EQ(call("delete_preset", R"({"name":"B"})").text, "null");
    // Deleting the last preset leaves an empty object, not a missing file.
    EXPECT_EQ(read_bytes(data_file("presets.json")), "{}");

    std::filesystem::remove(data_file("presets.json"));
    // Deleting an unknown name with no file present still writes "{}".
    EXPECT_EQ(call("delete_preset", R"({"name":"none"})").text, "null");
    EXPECT_EQ(read_bytes(data_file("presets.json")), "{}");
}

TEST_F(ParamCommands, APresetsFileLeftAsItIsFailsTheCommandsThatWouldReplaceIt) {
    const ScopedMoveCalls moves(without_the_flag_or_links());
    ASSERT_TRUE(call("save_preset", R"({"name":"A"})").ok);
    // The trailing comma makes the file invalid JSON. load_presets then reads it again, and its
    // complaint goes to the captured stderr.
    write_bytes(data_file("presets.json"), "{\"A\": {},}");
    CaptureStderr();
    load_presets();
    for (const char* command : {"save_preset", "delete_preset"}) {
        const Answer answer = call(command, R"({"name":"A"})");
        EXPECT_FALSE(answer.ok) << command;
        EXPECT_THAT(answer.text, HasSubstr("could not be read and is left as it is")) << command;
    }
    GetCapturedStderr();
    // Neither save nor delete replaced the unreadable file: its bytes are unchanged.
    EXPECT_EQ(read_bytes(data_file("presets.json")), "{\"A\": {},}");
}

TEST_F(ParamCommands, WithoutADataFolderTheCommandsStillAnswer) {
    // With both variables unset, no data folder can be found.
    ScopedEnvironment no_config("XDG_CONFIG_HOME", nullptr);
    ScopedEnvironment no_home("HOME", nullptr);
    CaptureStderr();
    EXPECT_EQ(set("angle", "30").text, "null");
    EXPECT_EQ(call("save_preset", R"({"name":"A"})").text, "null");
    // The flush makes the settings saver attempt its write, so its path error lands in the
    // captured output.
    state().settings_saver.flush();
    const std::string printed = GetCapturedStderr();
    EXPECT_THAT(printed, HasSubstr("[ORVANE] settings path error: unknown path\n"));
    EXPECT_THAT(printed, HasSubstr("[ORVANE] presets path error: unknown path\n"));
    // Without any file, the change and the preset still hold in memory, so the list shows A.
    EXPECT_EQ(current_params().angle, 30.0f);
    EXPECT_EQ(call("list_presets").text, R"(["A"])");
}

}  // namespace
}  // namespace orvane::testing
