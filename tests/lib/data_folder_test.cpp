/*
 * Tests how the program's data folder is found and prepared. The folder path is built from
 * XDG_CONFIG_HOME when it is absolute and from HOME/.config otherwise, and it is read afresh from
 * the environment at each lookup. Forming the folder path creates nothing, while lookups of the
 * settings, presets and queue files create the missing folders with owner-only mode and clear
 * temporary files left behind by ended processes. Failures come back as the error side of
 * std::expected: "unknown path" when no absolute HOME exists, otherwise a system message.
 */
#include "lib/data_folder.h"

#include "temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane {
namespace {

using orvane::testing::ScopedEnvironment;
using orvane::testing::TemporaryFolder;

class DataFolder : public ::testing::Test {
protected:
    TemporaryFolder folder;
    // XDG_CONFIG_HOME is unset and HOME points inside the temporary folder, so each test starts
    // from the HOME fallback.
    ScopedEnvironment xdg_config_home{"XDG_CONFIG_HOME", nullptr};
    ScopedEnvironment home{"HOME", (folder.path() / "home").c_str()};
};

// An empty or relative XDG_CONFIG_HOME is ignored and the HOME path comes back.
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

// An empty, relative or unset HOME leaves no base to build on, and every lookup reports "unknown
// path".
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

// Masking with perms::all keeps the permission bits only, dropping set-id and sticky bits.
std::filesystem::perms mode_of(const std::filesystem::path& path) {
    return std::filesystem::status(path).permissions() & std::filesystem::perms::all;
}

// The existing config folder keeps its 0755 mode; the two folders created beneath it get 0700.
TEST_F(DataFolder, NewFoldersAreTheUsersAloneAndExistingOnesKeepTheirMode) {
    const auto config = folder.path() / "config";
    std::filesystem::create_directory(config);
    ::chmod(config.c_str(), 0755);
    xdg_config_home.set(config.c_str());
    ASSERT_TRUE(queue_file_path());
    EXPECT_EQ(mode_of(config), std::filesystem::perms(0755));
    EXPECT_EQ(mode_of(config / "velmarin"), std::filesystem::perms(0700));
    EXPECT_EQ(mode_of(config / "velmarin" / "ORVANE DESKTOP"), std::filesystem::perms(0700));
}

// A run that ended between writing a temporary file and renaming it left the file behind.
TEST_F(DataFolder, LookupsRemoveTheTemporaryFilesOfEndedProcessesOnly) {
    // The child exits at once and is reaped, so its pid names a process that has ended.
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const std::string dead = std::to_string(ended);
    const std::string alive = std::to_string(::getpid());

    const auto data = *app_data_folder();
    std::filesystem::create_directories(data);
    // Names of the form stored-file.tmp-pid-number are removed when the pid is of an ended
    // process; a live pid, a non-numeric suffix or an unknown base name keeps the file.
    const struct {
        std::string name;
        bool kept;
    } cases[] = {
        {"settings.json.tmp-" + dead + "-0", false},
        {"presets.json.tmp-" + dead + "-17", false},
        {"queue.json.tmp-" + dead + "-2", false},
        {"queue.json.tmp-" + alive + "-3", true},      // a save of this process, under way
        {"settings.json.tmp-" + dead + "-x", true},    // not a name the program gives
        {"notes.json.tmp-" + dead + "-0", true},       // not beside a stored file
        {"settings.json", true},
    };
    for (const auto& c : cases) orvane::testing::write_bytes(data / c.name, "x");
    ASSERT_TRUE(settings_file_path());
    for (const auto& c : cases) EXPECT_EQ(std::filesystem::exists(data / c.name), c.kept) << c.name;
}

TEST_F(DataFolder, FailedCreationGivesTheSystemMessage) {
    // A regular file stands where the config folder should be, so creating the folders fails; the
    // message must end in an "(os error N)" suffix, with either of two values of N accepted.
    orvane::testing::write_bytes(folder.path() / "file", "x");
    xdg_config_home.set((folder.path() / "file").c_str());
    const auto path = presets_file_path();
    ASSERT_FALSE(path);
    EXPECT_TRUE(path.error().ends_with("(os error 20)") || path.error().ends_with("(os error 17)")) << path.error();
}

}  // namespace
}  // namespace orvane
