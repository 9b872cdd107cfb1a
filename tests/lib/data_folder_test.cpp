#include "lib/data_folder.h"

#include "temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvane {
namespace {

using orvane::testing::ScopedEnvironment;
using orvane::testing::TemporaryFolder;

class DataFolder : public ::testing::Test {
protected:
    TemporaryFolder folder;
    ScopedEnvironment xdg_config_home{"XDG_CONFIG_HOME", nullptr};
    ScopedEnvironment home{"HOME", (folder.path() / "home").c_str()};
};

TEST_F(DataFolder, FollowsTheEnvironmentAtEveryLookup) {
    const auto home_config = folder.path() / "home" / ".config" / "velmarin" / "ORVANE DESKTOP";
    EXPECT_EQ(app_data_folder(), home_config);

    xdg_config_home.set((folder.path() / "xdg").c_str());
    EXPECT_EQ(app_data_folder(), folder.path() / "xdg" / "velmarin" / "ORVANE DESKTOP");

    xdg_config_home.set("");
    EXPECT_EQ(app_data_folder(), home_config);

    xdg_config_home.set("relative/config");
    EXPECT_EQ(app_data_folder(), home_config);
}

TEST_F(DataFolder, UnknownWithoutAnAbsoluteHome) {
    for (const char* value : {"", "relative"}) {
        home.set(value);
        EXPECT_EQ(app_data_folder(), std::unexpected(std::string("unknown path"))) << value;
        EXPECT_EQ(queue_file_path(), std::unexpected(std::string("unknown path"))) << value;
    }
    home.set(nullptr);
    EXPECT_EQ(settings_file_path(), std::unexpected(std::string("unknown path")));
}

TEST_F(DataFolder, FormingThePathCreatesNothing) {
    ASSERT_TRUE(app_data_folder());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "home"));
}

TEST_F(DataFolder, FileLookupsCreateTheFolder) {
    xdg_config_home.set((folder.path() / "a" / "b").c_str());
    const auto data = folder.path() / "a" / "b" / "velmarin" / "ORVANE DESKTOP";
    EXPECT_EQ(settings_file_path(), data / "settings.json");
    EXPECT_TRUE(std::filesystem::is_directory(data));
    EXPECT_EQ(presets_file_path(), data / "presets.json");
    EXPECT_EQ(queue_file_path(), data / "queue.json");
}

TEST_F(DataFolder, FailedCreationGivesTheSystemMessage) {
    orvane::testing::write_bytes(folder.path() / "file", "x");
    xdg_config_home.set((folder.path() / "file").c_str());
    const auto path = presets_file_path();
    ASSERT_FALSE(path);
    EXPECT_TRUE(path.error().ends_with("(os error 20)") || path.error().ends_with("(os error 17)")) << path.error();
}

}  // namespace
}  // namespace orvane
