/*
 * Tests replace_file and read_utf8_file against real files in a private temporary folder. For
 * replace_file, the tests check that it swaps in whole new contents, keeps an existing file's
 * permission bits, and gives a new file mode 0600 even under an empty umask. They also check that
 * a failed write keeps the old file and leaves no stray file beside it, that a folder as target is
 * refused, and that writing through a symbolic link updates the link's target. For read_utf8_file,
 * they check that only valid UTF-8 is accepted, that errors end in the OS error number, and that
 * non-regular files are refused without blocking.
 */
#include "lib/text_file.h"

#include "temporary_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

using orvane::testing::read_bytes;
using orvane::testing::TemporaryFolder;
using orvane::testing::write_bytes;

// Counts the folder's direct entries only; the tests use this count to show that no temporary file
// was left beside the target.
std::size_t entries_in(const std::filesystem::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

TEST(ReplaceFile, CreatesAndReplacesWholeFiles) {
    TemporaryFolder folder;
    const auto path = folder.path() / "settings.json";
    ASSERT_TRUE(replace_file(path, "a longer first text"));
    EXPECT_EQ(read_bytes(path), "a longer first text");
    // The second text is shorter than the first, so any leftover of "a longer first text" would
    // show up in the next check.
    ASSERT_TRUE(replace_file(path, "short"));
    EXPECT_EQ(read_bytes(path), "short");
    EXPECT_EQ(entries_in(folder.path()), 1u);
}

TEST(ReplaceFile, KeepsTheOldFilesPermissions) {
    TemporaryFolder folder;
    const auto path = folder.path() / "queue.json";
    write_bytes(path, "[]");
    // 0604 differs from the 0600 that a new file gets, so keeping the old mode is visible in the
    // result.
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
    ASSERT_TRUE(replace_file(path, "[\"x\"]"));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
}

TEST(ReplaceFile, ANewFileIsTheUsersAlone) {
    TemporaryFolder folder;
    const auto path = folder.path() / "queue.json";
    // With umask 0 nothing is masked, so the 0600 checked below must come from replace_file
    // itself; the old mask is restored before any assertion can end the test early.
    const mode_t old_mask = ::umask(0);
    const auto written = replace_file(path, "[]");
    ::umask(old_mask);
    ASSERT_TRUE(written);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// A file-size limit makes the write fail half-way, as a full disk would, also for root.
TEST(ReplaceFile, FailedWriteKeepsTheOldFile) {
    TemporaryFolder folder;
    const auto path = folder.path() / "presets.json";
    write_bytes(path, "{}");

    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Past the limit the kernel sends SIGXFSZ, which would kill the process by default; ignoring
    // it turns the overflow into a write error instead.
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    // Only the soft limit is lowered, to 16 bytes, so the 4096-byte write below stops part-way;
    // both the limit and the handler are restored before the assertions.
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto result = replace_file(path, std::string(4096, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previous_handler);

    ASSERT_FALSE(result);
    // Error text ends with the errno in parentheses; 27 is EFBIG on Linux.
    EXPECT_TRUE(result.error().ends_with("(os error 27)")) << result.error();
    EXPECT_EQ(read_bytes(path), "{}");
    // The streamed message names the failure this check guards against.
    EXPECT_EQ(entries_in(folder.path()), 1u) << "the temporary file is left behind";
}

TEST(ReplaceFile, TargetThatIsAFolderFailsCleanly) {
    TemporaryFolder folder;
    const auto path = folder.path() / "settings.json";
    std::filesystem::create_directory(path);
    write_bytes(path / "inside", "x");
    const auto result = replace_file(path, "{}");
    ASSERT_FALSE(result);
    // 21 is EISDIR on Linux; the folder and the file inside it must both stay untouched.
    EXPECT_TRUE(result.error().ends_with("(os error 21)")) << result.error();
    EXPECT_EQ(entries_in(folder.path()), 1u);
    EXPECT_EQ(read_bytes(path / "inside"), "x");
}

TEST(ReplaceFile, WritesThroughALink) {
    TemporaryFolder folder;
    std::filesystem::create_directory(folder.path() / "dotfiles");
    const auto real = folder.path() / "dotfiles" / "settings.json";
    write_bytes(real, "old");
    const auto link = folder.path() / "settings.json";
    std::filesystem::create_symlink(real, link);
    ASSERT_TRUE(replace_file(link, "new"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(read_bytes(real), "new");
    // The link itself stays a link, and the folder of the real file holds nothing but that file
    // afterwards.
    EXPECT_EQ(entries_in(folder.path() / "dotfiles"), 1u);
}

TEST(ReadUtf8File, ReadsValidTextOnly) {
    TemporaryFolder folder;
    // The good file holds é as the two-byte UTF-8 sequence; the bad one holds the single byte
    // 0xE9, which is not valid UTF-8 on its own.
    write_bytes(folder.path() / "good", "Caf\xC3\xA9");
    write_bytes(folder.path() / "bad", "Caf\xE9");
    EXPECT_EQ(read_utf8_file(folder.path() / "good"), "Caf\xC3\xA9");
    EXPECT_FALSE(read_utf8_file(folder.path() / "bad"));
    const auto missing = read_utf8_file(folder.path() / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

// A FIFO, a link to the /dev/null character device, and a folder are each read on another thread.
// If the FIFO read is still waiting after 10 seconds, a non-blocking writer is opened and closed
// so the reader is released and the test can end instead of hanging.
TEST(ReadUtf8File, RefusesWhatIsNoRegularFileWithoutWaiting) {
    TemporaryFolder folder;
    const auto fifo = folder.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto device = folder.path() / "device";
    std::filesystem::create_symlink("/dev/null", device);
    std::filesystem::create_directory(folder.path() / "folder");

    for (const auto& path : {fifo, device, folder.path() / "folder"}) {
        auto reading = std::async(std::launch::async, [&path] { return read_utf8_file(path); });
        if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready && path == fifo) {
            // Let a reader that waits for a writer go: it then sees the end of the pipe.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        const auto text = reading.get();
        // gtest evaluates the streamed message only when the check fails, and only then does text
        // hold a value to take the size of.
        EXPECT_FALSE(text) << path << " read as " << text->size() << " bytes";
    }
}

}  // namespace
}  // namespace orvane
