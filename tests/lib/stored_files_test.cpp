#include "lib/stored_files.h"

#include "lib/data_folder.h"
#include "temporary_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace orvane {
namespace {

using orvane::testing::read_bytes;
using orvane::testing::ScopedEnvironment;
using orvane::testing::TemporaryFolder;
using orvane::testing::write_bytes;
using ::testing::HasSubstr;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

const std::string defaults_pretty_level0 =
    "{\n  \"angle\": 22.5,\n  \"distance\": 0.6,\n  \"expansion\": 0.5,\n  \"clarity\": 0.0,\n"
    "  \"mode\": 0,\n  \"bypass\": false,\n  \"head_size\": 1,\n  \"v_bass_on\": false,\n"
    "  \"v_bass_freq\": 80.0,\n  \"v_bass_weight\": 0.35,\n  \"mid_comp_on\": false,\n"
    "  \"mid_comp_amount\": 0.0\n}";

const std::string defaults_pretty_level1 =
    "{\n    \"angle\": 22.5,\n    \"distance\": 0.6,\n    \"expansion\": 0.5,\n    \"clarity\": 0.0,\n"
    "    \"mode\": 0,\n    \"bypass\": false,\n    \"head_size\": 1,\n    \"v_bass_on\": false,\n"
    "    \"v_bass_freq\": 80.0,\n    \"v_bass_weight\": 0.35,\n    \"mid_comp_on\": false,\n"
    "    \"mid_comp_amount\": 0.0\n  }";

TEST(StoredFileText, Layouts) {
    EXPECT_EQ(settings_document(Params{}), defaults_pretty_level0);
    EXPECT_EQ(presets_document({}), "{}");
    EXPECT_EQ(presets_document({{"WIDE \"A\"", Params{}}}), "{\n  \"WIDE \\\"A\\\"\": " + defaults_pretty_level1 + "\n}");
    EXPECT_EQ(queue_document({}), "[]");
    EXPECT_EQ(queue_document({"C:\\Music\\a.flac", "C:\\Music\\b.wav"}), R"(["C:\\Music\\a.flac","C:\\Music\\b.wav"])");
    EXPECT_EQ(queue_document({"/m\xC3\xBAsica/a.flac"}), "[\"/m\xC3\xBAsica/a.flac\"]");
    // A file name that is not valid UTF-8 still gives valid JSON text.
    EXPECT_EQ(queue_document({"/music/\xE9t\xE9.wav"}), "[\"/music/\xEF\xBF\xBDt\xEF\xBF\xBD.wav\"]");
}

TEST(StoredFileText, PresetsReadBack) {
    Params wide;
    wide.expansion = 1.0f;
    const PresetMap presets{{"WIDE", wide}, {"", Params{}}, {"NEAR\n", Params{}}};
    EXPECT_EQ(parse_presets_document(presets_document(presets)), presets);
    EXPECT_EQ(parse_presets_document("{}"), PresetMap{});

    const std::string twice = "{\"A\": " + settings_document(Params{}) + ", \"A\": " + settings_document(wide) + "}";
    EXPECT_EQ(parse_presets_document(twice), (PresetMap{{"A", wide}}));

    const std::string one_invalid = "{\"A\": " + settings_document(Params{}) + ", \"B\": {}}";
    EXPECT_FALSE(parse_presets_document(one_invalid));
    EXPECT_FALSE(parse_presets_document("[]"));
    EXPECT_FALSE(parse_presets_document("{} x"));
}

TEST(StoredFileText, QueueReadsBack) {
    const std::vector<std::string> paths{"/a b/c.flac", "C:\\x\\\"y\".mp3", "\xC3\xA9"};
    EXPECT_EQ(parse_queue_document(queue_document(paths)), paths);
    EXPECT_EQ(parse_queue_document(" [ ] \n"), std::vector<std::string>{});
    EXPECT_FALSE(parse_queue_document("[\"a\",1]"));
    EXPECT_FALSE(parse_queue_document("[\"a\"],"));
    EXPECT_FALSE(parse_queue_document("{}"));
}

// Every test gets a data folder of its own through XDG_CONFIG_HOME.
class StoredFiles : public ::testing::Test {
protected:

    std::vector<std::filesystem::path> data_files() const {
        std::vector<std::filesystem::path> names;
        for (const auto& entry : std::filesystem::directory_iterator(data)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    TemporaryFolder folder;
    ScopedEnvironment xdg_config_home{"XDG_CONFIG_HOME", folder.path().c_str()};
    ScopedEnvironment home{"HOME", (folder.path() / "home").c_str()};
    std::filesystem::path data = folder.path() / "velmarin" / "ORVANE DESKTOP";
};

TEST_F(StoredFiles, FirstSavesCreateTheFiles) {
    Params params;
    params.angle = 30.0f;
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
    EXPECT_EQ(data_files(), (std::vector<std::filesystem::path>{"presets.json", "queue.json", "settings.json"}));
}

TEST_F(StoredFiles, MissingOrInvalidFilesLoadAsNothingSilently) {
    CaptureStderr();
    EXPECT_EQ(load_settings(), std::nullopt);
    EXPECT_EQ(load_presets(), PresetMap{});
    EXPECT_EQ(load_queue(), std::vector<std::string>{});
    EXPECT_TRUE(std::filesystem::is_directory(data));

    std::string lacking_clarity = settings_document(Params{});
    lacking_clarity.erase(lacking_clarity.find("  \"clarity\""), std::string("  \"clarity\": 0.0,\n").size());
    write_bytes(data / "settings.json", lacking_clarity);
    write_bytes(data / "queue.json", "[\"a\", null]");
    EXPECT_EQ(load_settings(), std::nullopt);
    EXPECT_EQ(load_queue(), std::vector<std::string>{});
    write_bytes(data / "queue.json", "[\"caf\xE9\"]");
    EXPECT_EQ(load_queue(), std::vector<std::string>{});
    EXPECT_EQ(GetCapturedStderr(), "");
}

TEST_F(StoredFiles, UnreadablePresetsAreKeptAsideBeforeAnySave) {
    const std::string hand_edited = "{\"MINE\": {\"angle\": 30,}}";
    ASSERT_TRUE(presets_file_path());
    write_bytes(data / "presets.json", hand_edited);

    CaptureStderr();
    EXPECT_EQ(load_presets(), PresetMap{});
    const std::string messages = GetCapturedStderr();
    EXPECT_THAT(messages, HasSubstr("[ORVANE] presets.json could not be read"));
    EXPECT_THAT(messages, HasSubstr("presets.json.broken-"));
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1);

    save_presets({{"NEW", Params{}}});
    const auto files = data_files();
    ASSERT_EQ(files.size(), 2u);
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
    EXPECT_TRUE(kept[1].string().starts_with("presets.json.broken-")) << kept[1];
    EXPECT_EQ(read_bytes(data / kept[1]), "\xFF");
}

TEST_F(StoredFiles, FailedWritesAreReportedAndKeepNothingHalfWritten) {
    for (const char* name : {"settings.json", "presets.json", "queue.json"}) {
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
    EXPECT_EQ(data_files(), (std::vector<std::filesystem::path>{"presets.json", "queue.json", "settings.json"}));
}

TEST_F(StoredFiles, FailedPathLookups) {
    write_bytes(folder.path() / "velmarin", "a file where the folder belongs");
    CaptureStderr();
    save_settings(Params{});
    save_presets({});
    save_queue({});
    EXPECT_EQ(load_presets(), PresetMap{});
    std::string messages = GetCapturedStderr();
    EXPECT_THAT(messages, HasSubstr("[ORVANE] settings path error: Not a directory (os error 20)\n"));
    EXPECT_THAT(messages, HasSubstr("[ORVANE] presets path error: Not a directory (os error 20)\n"));
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 3) << messages;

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
