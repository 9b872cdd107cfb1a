/*
 * Tests PrivateFolder with TMPDIR pointed at a folder the test owns. create must make a 0700
 * folder directly inside it, and write_file must create parent folders as 0700 and files with the
 * mode given. The folder must vanish when its object goes away unless keep() was called.
 * write_file must fail rather than replace an existing file or go through a symbolic link, and a
 * missing TMPDIR folder gives a fixed error text.
 */
#include "platform/update/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lib/temporary_folder.h"

namespace orvane::platform::update {
namespace {

namespace fs = std::filesystem;

// lstat reports on a link itself; masking with 07777 keeps permission and special bits and drops
// the file type, and a failed lstat leaves info zeroed, giving 0.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Views the text's bytes as unsigned without copying; the view is valid only while the text is.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class PrivateFolderTest : public ::testing::Test {
protected:
    orvane::testing::TemporaryFolder temporary;
    // Declared after temporary, so the folder exists before its path is put into TMPDIR.
    orvane::testing::ScopedEnvironment tmpdir{"TMPDIR", temporary.path().c_str()};
};

TEST_F(PrivateFolderTest, IsOnlyOursAndGoesAwayUnlessKept) {
    fs::path removed;
    fs::path kept;
    {
        auto folder = PrivateFolder::create();
        ASSERT_TRUE(folder);
        removed = folder->path();
        EXPECT_EQ(removed.parent_path(), temporary.path());
        EXPECT_EQ(mode_of(removed), 0700u);
        ASSERT_TRUE(folder->write_file("a/b/file", bytes_of("x"), 0600));
        EXPECT_EQ(mode_of(removed / "a"), 0700u);
        auto other = PrivateFolder::create();
        ASSERT_TRUE(other);
        kept = other->path();
        other->keep();
    }
    EXPECT_FALSE(fs::exists(removed));
    EXPECT_TRUE(fs::exists(kept));
}

TEST_F(PrivateFolderTest, FilesGetTheirModeAndNeverReplaceOrFollowAnything) {
    auto folder = PrivateFolder::create();
    ASSERT_TRUE(folder);
    const auto written = folder->write_file("installer", bytes_of("#!/bin/sh\n"), 0700);
    ASSERT_TRUE(written);
    EXPECT_EQ(mode_of(*written), 0700u);
    std::ifstream in(*written);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "#!/bin/sh\n");

    // A second write to the same name is refused instead of overwriting.
    EXPECT_FALSE(folder->write_file("installer", bytes_of("again"), 0700));
    const fs::path outside = temporary.path() / "outside";
    fs::create_directory(outside);
    fs::create_directory_symlink(outside, fs::path(folder->path()) / "link");
    EXPECT_FALSE(folder->write_file("link/file", bytes_of("x"), 0600));
    fs::create_symlink(outside / "target", fs::path(folder->path()) / "file-link");
    EXPECT_FALSE(folder->write_file("file-link", bytes_of("x"), 0600));
    // None of the refused writes reached through either link.
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(PrivateFolderTest, NoTemporaryFolderIsReportedAsSuch) {
    // A TMPDIR naming a folder that does not exist.
    const orvane::testing::ScopedEnvironment missing("TMPDIR", (temporary.path() / "missing").c_str());
    const auto folder = PrivateFolder::create();
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "failed to create temporary directory");
}

}  // namespace
}  // namespace orvane::platform::update
