/*
 * Tests the debug log in three layers. The first is where debug_log_path places the file, given
 * TMPDIR and XDG_RUNTIME_DIR. The second is what a DebugLog opened on a path does to that file:
 * permissions, stamped entries, rotation, refusing links, FIFOs, folders and other users' files,
 * and whole lines under concurrent writers. The third is the process-wide log started by
 * init_debug_log, with the reports of fatal_error and uncaught exceptions. File checks read the
 * bytes back and match them against the stamp pattern. The process-wide tests run in a death-test
 * child, and the parent inspects the file afterwards.
 */
#include "lib/debug_log.h"

#include "shared/fatal_error.h"
#include "temporary_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orvane {
namespace {

using orvane::testing::read_bytes;
using orvane::testing::TemporaryFolder;
using orvane::testing::write_bytes;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// A bracketed date and time followed by one space, 22 characters in all, which every appended
// entry is expected to begin with.
const std::string stamp = R"(\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\] )";

// Splits on line feeds; getline drops each terminator and yields no extra empty element for a
// trailing one, so "a\nb\n" gives two lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Folds the result of DebugLog::open into one string, "opened" or the error text, so each refusal
// can be checked with a single comparison.
std::string open_error(const std::filesystem::path& path) {
    auto log = DebugLog::open(path);
    return log ? "opened" : log.error();
}

// The user's temporary folder, and a name with the user id in one that others may write into:
// a file another user leaves in a shared /tmp can never take this user's log.
TEST(DebugLogPath, IsInTheUsersOwnTemporaryFolder) {
    TemporaryFolder folder;
    const auto own = folder.path() / "own";
    const auto shared = folder.path() / "shared";
    const auto group_writable = folder.path() / "group";
    const auto foreign = folder.path() / "foreign";
    const auto not_a_folder = folder.path() / "file";
    const auto missing = folder.path() / "missing";
    for (const auto& [made, mode] : {std::pair{own, 0700}, {shared, 01777}, {group_writable, 0770}, {foreign, 0700}}) {
        std::filesystem::create_directory(made);
        ASSERT_EQ(::chmod(made.c_str(), static_cast<mode_t>(mode)), 0);
    }
    // Only root can hand the foreign folder to another owner; otherwise the case marked
    // needs_foreign is skipped below.
    const bool foreign_made = ::geteuid() == 0 && ::chown(foreign.c_str(), 65534, 65534) == 0;
    write_bytes(not_a_folder, "");
    // The per-user name carries the effective user id, the same one debug_log_path is expected to
    // put in it.
    const std::string uid_name = "orvane_debug-" + std::to_string(::geteuid()) + ".log";

    struct Case {
        std::optional<std::filesystem::path> tmpdir;
        std::optional<std::filesystem::path> runtime;
        std::filesystem::path log;
        bool needs_foreign = false;
    };
    // Read across rows: an absolute TMPDIR always wins, with the plain name only in a folder
    // private to this user and the uid name when it is shared, group writable or missing.
    // XDG_RUNTIME_DIR is tried only when TMPDIR is unset, empty or relative. A runtime folder that
    // is not an existing private directory of this user falls back to /tmp with the uid name.
    const std::vector<Case> cases{
        {own, std::nullopt, own / "orvane_debug.log"},
        {own, shared, own / "orvane_debug.log"},
        {shared, own, shared / uid_name},
        {group_writable, std::nullopt, group_writable / uid_name},
        {missing, own, missing / uid_name},
        {std::nullopt, own, own / "orvane_debug.log"},
        {"", own, own / "orvane_debug.log"},
        {"relative", own, own / "orvane_debug.log"},
        {std::nullopt, std::nullopt, "/tmp/" + uid_name},
        {std::nullopt, "", "/tmp/" + uid_name},
        {std::nullopt, "relative", "/tmp/" + uid_name},
        {std::nullopt, shared, "/tmp/" + uid_name},
        {std::nullopt, group_writable, "/tmp/" + uid_name},
        {std::nullopt, not_a_folder, "/tmp/" + uid_name},
        {std::nullopt, missing, "/tmp/" + uid_name},
        {std::nullopt, foreign, "/tmp/" + uid_name, true},
    };
    for (const auto& c : cases) {
        if (c.needs_foreign && !foreign_made) continue;
        // An empty optional is passed as a null pointer, which the failure message reports as
        // unset.
        orvane::testing::ScopedEnvironment tmpdir("TMPDIR", c.tmpdir ? c.tmpdir->c_str() : nullptr);
        orvane::testing::ScopedEnvironment runtime("XDG_RUNTIME_DIR", c.runtime ? c.runtime->c_str() : nullptr);
        EXPECT_EQ(debug_log_path(), c.log) << "TMPDIR=" << c.tmpdir.value_or("(unset)")
                                           << " XDG_RUNTIME_DIR=" << c.runtime.value_or("(unset)");
    }
}

TEST(DebugLog, NewFileIsPrivateAndTakesOneLinePerEntry) {
    TemporaryFolder folder;
    const auto path = folder.path() / "orvane_debug.log";
    {
        auto log = DebugLog::open(path);
        ASSERT_TRUE(log) << log.error();
        log->append("first");
        log->append("two\nlines");
    }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Only the permission bits are compared: a new file must come out readable and writable by its
    // owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The entry with an embedded line feed keeps it as written, so only its first line carries a
    // stamp.
    EXPECT_THAT(read_bytes(path), MatchesRegex(stamp + "first\n" + stamp + "two\nlines\n"));
}

TEST(DebugLog, ExistingFileIsAppendedToAndMadePrivate) {
    TemporaryFolder folder;
    const auto path = folder.path() / "orvane_debug.log";
    write_bytes(path, "old\n");
    // The existing file starts out readable by others, so the 0600 check below shows that open
    // tightens it; the old bytes must survive as the prefix.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    auto log = DebugLog::open(path);
    ASSERT_TRUE(log);
    log->append("new");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_THAT(read_bytes(path), MatchesRegex("old\n" + stamp + "new\n"));
}

TEST(DebugLog, RotatesOnlyAboveFiveMebibytes) {
    TemporaryFolder folder;
    const auto path = folder.path() / "orvane_debug.log";
    // One size exactly at the threshold and one a byte above it, each on a fresh file grown to
    // that length with resize_file.
    for (const std::uintmax_t size : {debug_log_rotation_size, debug_log_rotation_size + 1}) {
        std::filesystem::remove(path);
        write_bytes(path, "");
        std::filesystem::resize_file(path, size);
        DebugLog::open(path)->append("entry");
        const std::string text = read_bytes(path);
        if (size == debug_log_rotation_size) {
            // 28 bytes is one entry: the 22-character stamp, the 5 characters of "entry" and a
            // line feed. Any other length means the file was cut or rewritten.
            EXPECT_EQ(text.size(), size + 28) << "appended unchanged";
        } else {
            // Above the threshold the old content is gone, and the file restarts with the rotation
            // notice followed by the new entry.
            EXPECT_THAT(text, MatchesRegex(R"(\[log rotated - previous file exceeded 5 MB\])" "\n" + stamp + "entry\n"));
            // The bracketed notice is 43 characters, so the expected 44 is that text with its line
            // feed.
            EXPECT_EQ(debug_log_rotation_line.size(), 44u);
        }
    }
}

TEST(DebugLog, RefusesLinksAndForeignFiles) {
    TemporaryFolder folder;
    const auto target = folder.path() / "victim";
    write_bytes(target, "precious");
    const auto link = folder.path() / "orvane_debug.log";
    std::filesystem::create_symlink(target, link);
    const auto through_link = DebugLog::open(link);
    ASSERT_FALSE(through_link);
    // On Linux error 40 is ELOOP, which an open that refuses to follow a final symbolic link
    // reports; the target's content must stay as it was.
    EXPECT_THAT(through_link.error(), HasSubstr("(os error 40)"));
    EXPECT_EQ(read_bytes(target), "precious");

    const auto fifo = folder.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // An ordinary open for writing of a FIFO waits for a reader, so accepting it would hang the
    // test instead of failing it.
    EXPECT_NE(open_error(fifo), "opened") << "a FIFO must be refused without blocking";
    // Only the leading system message is compared, leaving the rest of the error text free.
    EXPECT_EQ(open_error(folder.path()).substr(0, 14), "Is a directory");

    // A hard link is no symbolic link, but just as much another file: it must be neither made
    // private, nor appended to, nor cut at rotation.
    const auto linked_victim = folder.path() / "linked-victim";
    // One byte over the rotation size, so an open that rotated would visibly shorten it.
    write_bytes(linked_victim, std::string(debug_log_rotation_size + 1, 'p'));
    ::chmod(linked_victim.c_str(), 0644);
    const auto hard_link = folder.path() / "hard.log";
    std::filesystem::create_hard_link(linked_victim, hard_link);
    // The link count is what marks a hard link; the checks below show the content and the 0644
    // mode stay untouched.
    EXPECT_EQ(open_error(hard_link), "the file has more than one link");
    EXPECT_EQ(read_bytes(linked_victim), std::string(debug_log_rotation_size + 1, 'p'));
    EXPECT_EQ(std::filesystem::status(linked_victim).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0644));

    // Only root can give a file to another user, so this check runs only then.
    if (::geteuid() == 0) {
        const auto foreign = folder.path() / "foreign.log";
        write_bytes(foreign, "");
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        EXPECT_EQ(open_error(foreign), "the file belongs to another user");
    }
}

TEST(DebugLog, ConcurrentEntriesStayWhole) {
    TemporaryFolder folder;
    const auto path = folder.path() / "orvane_debug.log";
    {
        auto log = DebugLog::open(path);
        ASSERT_TRUE(log);
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t) {
            // Four writers share one DebugLog, each appending 300 entries of about 230 bytes, so a
            // torn or interleaved write would break a line.
            writers.emplace_back([&log, t] {
                for (int i = 0; i < 300; ++i) log->append("writer " + std::to_string(t) + std::string(200, 'x'));
            });
        }
        for (auto& writer : writers) writer.join();
    }
    const auto lines = lines_of(read_bytes(path));
    // 4 writers times 300 entries is 1200 lines, and each must be one complete entry.
    ASSERT_EQ(lines.size(), 1200u);
    const auto entry = MatchesRegex(stamp + "writer [0-3]x{200}");
    for (const auto& line : lines) ASSERT_THAT(line, entry);
}

// The process-wide log, its header and its fatal-error hook, each in a forked child process.
class ProcessLog : public ::testing::Test {
protected:
    // The plain name is read because the fixture's temporary folder is taken as this user's own;
    // the path test shows the uid name otherwise.
    std::string log_text() const { return read_bytes(folder.path() / "orvane_debug.log"); }
    TemporaryFolder folder;
    // Declared after folder so the folder exists before TMPDIR points at it, since members are
    // built in declaration order.
    orvane::testing::ScopedEnvironment tmpdir{"TMPDIR", folder.path().c_str()};
};

// init_debug_log runs in a child process; its standard error must name the file, and the parent
// reads the file after the child exits.
TEST_F(ProcessLog, StartWritesTheHeaderAndNamesTheFile) {
    EXPECT_EXIT(
        {
            init_debug_log();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "\\[ORVANE\\] Log file: .*/orvane_debug.log");
    const auto lines = lines_of(log_text());
    // The header entry starts with a line break, so its stamp stands alone on the first line and
    // the banner, with version and time, fills the second.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], MatchesRegex(stamp));
    EXPECT_THAT(lines[1], MatchesRegex("========== ORVANE 1\\.0\\.0 — [0-9]{4}-[0-9]{2}-[0-9]{2} "
                                       "[0-9]{2}:[0-9]{2}:[0-9]{2} =========="));
}

TEST_F(ProcessLog, FatalErrorIsLoggedAndStillReachesStandardError) {
    EXPECT_DEATH(
        {
            init_debug_log();
            std::thread([] { fatal_error("device \"x\nfake line\" is gone"); }).join();
        },
        "thread '.*' failed at .*debug_log_test.cpp:[0-9]+:[0-9]+:\ndevice \"x\\\\nfake line\" is gone");
    const auto lines = lines_of(log_text());
    // Two header lines, then the panic line and the escaped message: four in all.
    ASSERT_EQ(lines.size(), 4u) << log_text();
    EXPECT_THAT(lines[2], MatchesRegex(stamp + "\\[PANIC\\] thread '.*' failed at .*debug_log_test.cpp:[0-9]+:[0-9]+:"));
    EXPECT_EQ(lines[3], "device \"x\\nfake line\" is gone");
}

TEST_F(ProcessLog, UncaughtExceptionIsReportedTheSameWay) {
    EXPECT_DEATH(
        {
            init_debug_log();
            std::thread([] { throw std::runtime_error("decoder state broken"); }).join();
        },
        "failed at std::terminate:\nuncaught exception of type std::runtime_error: decoder state broken");
    const auto lines = lines_of(log_text());
    ASSERT_EQ(lines.size(), 4u) << log_text();
    EXPECT_THAT(lines[2], HasSubstr("[PANIC] thread "));
    EXPECT_EQ(lines[3], "uncaught exception of type std::runtime_error: decoder state broken");
}

TEST_F(ProcessLog, UnwritableFolderLeavesStandardErrorOnly) {
    write_bytes(folder.path() / "file", "");
    // TMPDIR is switched to an ordinary file after the fixture set it, so no log can be created
    // under it.
    tmpdir.set((folder.path() / "file").c_str());
    // The per-user name is still chosen for this TMPDIR, and the open failure with error 20 is
    // printed once. The append is dropped without output, and the fatal error still reaches
    // standard error.
    EXPECT_DEATH(
        {
            init_debug_log();
            append_log_line("ignored");
            fatal_error("late failure");
        },
        "\\[ORVANE log\\] Could not open log file .*/file/orvane_debug-[0-9]+\\.log: Not a directory \\(os error 20\\)\n"
        "thread '.*' failed at .*:\nlate failure");
}

}  // namespace
}  // namespace orvane
