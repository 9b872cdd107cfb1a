#include "lib/data_folder.h"

#include "temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvane {
namespace {

using orvane::testing::TemporaryFolder;

class DataFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("XDG_CONFIG_HOME");
        ::setenv("HOME", (folder.path() / "home").c_str(), 1);
    }
    TemporaryFolder folder;
};

TEST_F(DataFolder, FollowsTheEnvironmentAtEveryLookup) {
    const auto home_config = folder.path() / "home" / ".config" / "velmarin" / "ORVANE DESKTOP";
    EXPECT_EQ(app_data_folder(), home_config);

    ::setenv("XDG_CONFIG_HOME", (folder.path() / "xdg").c_str(), 1);
    EXPECT_EQ(app_data_folder(), folder.path() / "xdg" / "velmarin" / "ORVANE DESKTOP");

    ::setenv("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ(app_data_folder(), home_config);

    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(app_data_folder(), home_config);
}

TEST_F(DataFolder, UnknownWithoutAnAbsoluteHome) {
    for (const char* home : {"", "relative"}) {
        ::setenv("HOME", home, 1);
        EXPECT_EQ(app_data_folder(), std::unexpected(std::string("unknown path"))) << home;
        EXPECT_EQ(queue_file_path(), std::unexpected(std::string("unknown path"))) << home;
    }
    ::unsetenv("HOME");
    EXPECT_EQ(settings_file_path(), std::unexpected(std::string("unknown path")));
}

TEST_F(DataFolder, FormingThePathCreatesNothing) {
    ASSERT_TRUE(app_data_folder());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "home"));
}

TEST_F(DataFolder, FileLookupsCreateTheFolder) {
    ::setenv("XDG_CONFIG_HOME", (folder.path() / "a" / "b").c_str(), 1);
    const auto data = folder.path() / "a" / "b" / "velmarin" / "ORVANE DESKTOP";
    EXPECT_EQ(settings_file_path(), data / "settings.json");
    EXPECT_TRUE(std::filesystem::is_directory(data));
    EXPECT_EQ(presets_file_path(), data / "presets.json");
    EXPECT_EQ(queue_file_path(), data / "queue.json");
}

TEST_F(DataFolder, FailedCreationGivesTheSystemMessage) {
    orvane::testing::write_bytes(folder.path() / "file", "x");
    ::setenv("XDG_CONFIG_HOME", (folder.path() / "file").c_str(), 1);
    const auto path = presets_file_path();
    ASSERT_FALSE(path);
    EXPECT_TRUE(path.error().ends_with("(os error 20)") || path.error().ends_with("(os error 17)")) << path.error();
}

}  // namespace
}  // namespace orvane
