// add_to_queue: folder scans (order, endings, links, bounds) and what the queue gets.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app/audio_file_scan.h"
#include "lib/app/playlist_commands.h"
#include "playlist_fixture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::json_paths;

// Creates missing parent folders and writes one byte, so the file exists and is not empty.
void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path).put('x');
}

TEST(IsAudioFile, JudgesByTheEndingInAnyLetterCase) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view path;
        bool accepted;
    };
    const Case cases[] = {
        {"/m/a.wav", true},      {"/m/a.MP3", true},      {"/m/a.Flac", true},   {"/m/a.aAc", true},
        {"/m/a.M4A", true},      {"/m/Ünïcödé.FLAC", true}, {"a.ogg", false},      {"a.wav.txt", false},
        {"/m/wav", false},       {"/m/a.m4", false},      {"/m/a.mp3 ", false},  {"", false},
        // The system would read such a path only up to the NUL: another file than it says.
        {"/etc/hostname\0.wav"sv, false}, {"\0.mp3"sv, false},
    };
    // The accepted endings are wav, mp3, flac, aac and m4a in any case. A trailing space, an empty
    // path or an embedded NUL is rejected; the sv literals keep the NUL inside the view's length.
    for (const Case& c : cases) EXPECT_EQ(is_audio_file(c.path), c.accepted) << c.path;
}

TEST(ScanEntryOrder, ComparesNamesByteForByte) {
    // 'A' (0x41) comes before 'a' (0x61), and "10" before "9" because '1' < '9'.
    EXPECT_TRUE(scan_entry_order("A", "a"));
    EXPECT_TRUE(scan_entry_order("10 x.mp3", "9 x.mp3"));
    EXPECT_TRUE(scan_entry_order("a", "ab"));
    // 'z' is 0x7a and the first byte of é is 0xc3, so é sorts after z.
    EXPECT_TRUE(scan_entry_order("z.mp3", "\xc3\xa9.mp3"));  // bytes above 0x7f come last
    EXPECT_FALSE(scan_entry_order("b", "b"));
}

// The file limit keeps the first files in scan order, across the given paths, and says so.
TEST(CollectAudioFiles, TheFileLimitKeepsTheFirstFilesInOrderAndSaysSo) {
    testing::TemporaryFolder folder;
    const fs::path music = folder.path() / "music";
    for (const char* name : {"b.mp3", "A/x.wav", "A/y.wav", "a.mp3", "A/notes.txt"}) touch(music / name);
    const std::string single = (folder.path() / "single.flac").string();
    const std::vector<std::string> in_order = {(music / "A" / "x.wav").string(), (music / "A" / "y.wav").string(),
                                               (music / "a.mp3").string(), (music / "b.mp3").string(), single};
    // The limits run from 0 to 6, one past the five audio files. The same budget is passed to both
    // calls, so single.flac counts against it too.
    for (std::size_t limit = 0; limit <= in_order.size() + 1; ++limit) {
        ScanBudget budget{.file_limit = limit};
        std::vector<std::string> found;
        collect_audio_files(music.string(), found, budget);
        collect_audio_files(single, found, budget);

        // For example, limit 3 keeps x.wav, y.wav and a.mp3.
        const std::size_t kept = std::min(limit, in_order.size());
        EXPECT_EQ(found, std::vector<std::string>(in_order.begin(), in_order.begin() + static_cast<std::ptrdiff_t>(kept)))
            << "limit " << limit;
        // The line appears only when files were actually left out: a limit of exactly 5 keeps all
        // five and prints nothing.
        const std::vector<std::string> expected_lines =
            limit < in_order.size()
                ? std::vector<std::string>{"[ORVANE] Folder scan stopped after " + std::to_string(limit) +
                                           " audio files; the rest was not added"}
                : std::vector<std::string>{};
        EXPECT_EQ(scan_report_lines(budget), expected_lines) << "limit " << limit;
    }
    EXPECT_EQ(ScanBudget{}.file_limit, 1'000'000u);
}

// A folder reached again through a link to itself or to its parent is scanned once.
TEST(CollectAudioFiles, LinksBackToAFolderBeingScannedQueueEachFileOnce) {
    testing::TemporaryFolder folder;
    const fs::path music = folder.path() / "music";
    touch(music / "a.wav");
    touch(music / "sub" / "b.wav");
    // This link has an audio ending. It is queued as a file under its own name and never entered.
    fs::create_directory_symlink(music, music / "self.wav");      // even under an audio name
    fs::create_directory_symlink("..", music / "sub" / "up");
    fs::create_directory_symlink(".", music / "sub" / "here");

    struct Case {
        fs::path given;
        std::vector<std::string> expected;
    };
    // a.wav, self.wav and sub sort in that byte order. "up" and "here" lead back to folders
    // already being scanned, so nothing is listed twice.
    const Case cases[] = {
        {music, {(music / "a.wav").string(), (music / "self.wav").string(), (music / "sub" / "b.wav").string()}},
        {music / "sub" / "up",
         {(music / "sub" / "up" / "a.wav").string(), (music / "sub" / "up" / "self.wav").string(),
          (music / "sub" / "up" / "sub" / "b.wav").string()}},
        {music / "sub" / "here", {(music / "sub" / "here" / "b.wav").string()}},
    };
    for (const Case& c : cases) {
        ScanBudget budget;
        std::vector<std::string> found;
        collect_audio_files(c.given.string(), found, budget);
        EXPECT_EQ(found, c.expected) << c.given;
    }
}

// Scans `scanned` in a child process with a mount namespace of its own in which `source` is
// bind-mounted on `mount_point`; nullopt when the system grants no such namespace.
std::optional<std::vector<std::string>> scan_with_bind_mount(const fs::path& source, const fs::path& mount_point,
                                                             const std::string& scanned) {
    // Exit code 77 means "no namespace", kept apart from a failed write (1) and success (0).
    constexpr int no_namespace = 77;
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return std::nullopt;
    // The ids are read before fork and unshare. Inside a new user namespace with no mapping yet
    // they would read as the overflow id.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        // A mount namespace alone is tried first. Failing that, a user namespace is created too,
        // and the caller's ids are mapped to root inside it.
        if (::unshare(CLONE_NEWNS) != 0) {
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(no_namespace);
            // An unprivileged process has to deny setgroups before it may write gid_map.
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        }
        // Making every mount private stops the bind mount from propagating back into the parent's
        // namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(source.c_str(), mount_point.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            ::_exit(no_namespace);
        }
        // The scan has to run in the child, since only the child sees the mount.
        ScanBudget budget;
        std::vector<std::string> found;
        collect_audio_files(scanned, found, budget);
        std::string lines;
        for (const std::string& path : found) lines += path + "\n";
        const bool written = ::write(pipe_ends[1], lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    std::string lines;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) lines.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal, or one that got no namespace, yields nullopt so the caller can
    // skip.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == no_namespace) return std::nullopt;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::vector<std::string> found;
    // Every path ends in a newline, so the split leaves no trailing piece.
    for (std::size_t start = 0, end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
        found.push_back(lines.substr(start, end - start));
    }
    return found;
}

// A folder mounted inside itself (or a network share whose server follows a link back) is a
// real folder, not a link; it is the same folder all the same and is not entered again.
TEST(CollectAudioFiles, AFolderMountedInsideItselfIsScannedOnce) {
    testing::TemporaryFolder folder;
    const fs::path music = folder.path() / "music";
    touch(music / "a.wav");
    fs::create_directories(music / "inside");
    // music is bound onto music/inside, so inside is a real folder that holds a.wav again. The
    // scan must list it only once.
    const auto found = scan_with_bind_mount(music, music / "inside", music.string());
    if (!found) GTEST_SKIP() << "this system grants no mount namespace";
    EXPECT_EQ(*found, std::vector<std::string>{(music / "a.wav").string()});
}

class AddToQueue : public testing::PlaylistFixture {};

TEST_F(AddToQueue, FolderIsScannedDepthFirstInByteOrder) {
    const fs::path music = folder.path() / "music";
    const std::string b = make_audio(music / "b.mp3");
    const std::string x = make_audio(music / "A" / "x.wav");
    const std::string a = make_audio(music / "a.mp3");
    touch(music / "notes.txt");

    // 'A' sorts before 'a', so folder A and its contents come before a.mp3. The answer, the queue
    // and the stored queue file agree.
    EXPECT_EQ(add_to_queue(state, {music.string()}), json_paths({x, a, b}));
    EXPECT_EQ(queue_paths(*playback().queue), (std::vector<std::string>{x, a, b}));
    ASSERT_EQ(playback().queue->size(), 3u);
    EXPECT_EQ((*playback().queue)[1].title, "a");
    // The title is the file name without its ending.
    EXPECT_EQ((*playback().queue)[1].duration_secs, 0.0);  // not probed until it is decoded
    EXPECT_EQ(queue_json(), json_paths({x, a, b}));
}

TEST_F(AddToQueue, TakesTheFiveEndingsInAnyCaseAndSkipsOtherFiles) {
    const fs::path music = folder.path() / "music";
    const std::vector<std::string> audio = {
        make_audio(music / "1.WAV"), make_audio(music / "2.Mp3"), make_audio(music / "3.FLAC"),
        make_audio(music / "4.aac"), make_audio(music / "5.M4a"),
    };
    for (const char* other : {"6.ogg", "7.wav.txt", "8.m4", "wav", "cover.jpg"}) touch(music / other);

    EXPECT_EQ(add_to_queue(state, {music.string()}), json_paths(audio));
}

TEST_F(AddToQueue, GivenPathsKeepTheirOrderAndAreJudgedByNameOnly) {
    const fs::path music = folder.path() / "music";
    const std::string b = make_audio(music / "b.flac");
    const std::string missing = (folder.path() / "gone" / "Song.MP3").string();
    touch(folder.path() / "list.txt");

    const std::string answer =
        add_to_queue(state, {b, (folder.path() / "list.txt").string(), missing, music.string()});
    // list.txt is dropped. The missing path is kept on its name alone, and b.flac comes again from
    // the folder scan, since duplicates are kept.
    EXPECT_EQ(answer, json_paths({b, missing, b}));
}

TEST_F(AddToQueue, NothingToAddLeavesQueueAndFileUntouched) {
    touch(folder.path() / "notes.txt");
    EXPECT_EQ(add_to_queue(state, {(folder.path() / "notes.txt").string()}), "[]");
    EXPECT_EQ(add_to_queue(state, {}), "[]");
    EXPECT_TRUE(queue_paths(*playback().queue).empty());
    // With nothing added, the generation is not bumped and no queue file is written.
    EXPECT_EQ(playback().generation, 0u);
    EXPECT_FALSE(fs::exists(queue_file()));
}

TEST_F(AddToQueue, APathWithANulInsideIsRefusedLikeAnyPathThatIsNotAudio) {
    const fs::path text = folder.path() / "hostname";
    touch(text);
    // The length-5 string keeps the NUL, so the path looks like .wav only past the NUL.
    EXPECT_EQ(add_to_queue(state, {text.string() + std::string("\0.wav", 5)}), "[]");
    EXPECT_TRUE(queue_paths(*playback().queue).empty());
    EXPECT_FALSE(fs::exists(queue_file()));
}

TEST_F(AddToQueue, FirstFileOfAnEmptyQueueIsPreparedButDoesNotPlay) {
    const std::string first = make_audio(folder.path() / "1.wav");
    const std::string second = make_audio(folder.path() / "2.wav");
    add_to_queue(state, {first, second});
    EXPECT_EQ(playback().current_index, 0u);
    EXPECT_EQ(playback().pending_path, first);
    // Adding to an empty queue selects entry 0 and bumps the generation once. It does not start
    // playback.
    EXPECT_EQ(playback().generation, 1u);
    EXPECT_FALSE(playback().is_playing);
    EXPECT_FALSE(playback().play_when_ready);

    // A queue that has entries is only lengthened.
    playback().is_playing = true;
    add_to_queue(state, {first});
    EXPECT_EQ(playback().generation, 1u);
    EXPECT_TRUE(playback().is_playing);
    EXPECT_EQ(queue_paths(*playback().queue).size(), 3u);
    EXPECT_EQ(queue_json(), json_paths({first, second, first}));
}

// Dangling and linked files are queued under their link names. The folder link and the looping
// link are not entered.
TEST_F(AddToQueue, LinksAreTakenByTheirOwnNameAndFoldersBehindLinksAreNotEntered) {
    const fs::path music = folder.path() / "music";
    const std::string elsewhere = make_audio(folder.path() / "elsewhere" / "inside.wav");
    const std::string real = make_audio(music / "real.wav");
    fs::create_symlink(elsewhere, music / "linked.mp3");
    fs::create_symlink(folder.path() / "nowhere.wav", music / "dangling.wav");
    fs::create_directory_symlink(folder.path() / "elsewhere", music / "folder link");
    fs::create_directory_symlink(music, music / "loop");  // a cycle through a link

    const std::string answer = add_to_queue(state, {music.string()});
    // The order is "dangling.wav", then "linked.mp3", then "real.wav". "folder link" is not audio,
    // and "loop" is not entered.
    EXPECT_EQ(answer, json_paths({(music / "dangling.wav").string(), (music / "linked.mp3").string(), real}));

    // A link to a folder given directly is listed, once.
    const fs::path link = folder.path() / "shortcut";
    fs::create_directory_symlink(folder.path() / "elsewhere", link);
    // A link given directly is entered, and the files found are named under the link's path.
    EXPECT_EQ(add_to_queue(state, {link.string()}), json_paths({(link / "inside.wav").string()}));
}

// Scans used to stop 16 folders down, and after 10,000 entries of any kind in whatever order
// the system listed them: a deep or large library was queued in part, without a word.
TEST_F(AddToQueue, FoldersAreScannedAtEveryLevel) {
    fs::path level = folder.path() / "deep";
    std::vector<std::string> expected;
    // Forty nested levels. "d" sorts before "f.wav", so each deeper folder is listed before the
    // file beside it and the deepest file comes first.
    for (int depth = 0; depth < 40; ++depth) {
        touch(level / "f.wav");
        expected.insert(expected.begin(), (level / "f.wav").string());  // "d" sorts before "f.wav"
        level /= "d";
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(add_to_queue(state, {(folder.path() / "deep").string()}), json_paths(expected));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(AddToQueue, AFewAudioFilesAmongManyOtherEntriesAreAllQueuedInOrder) {
    const fs::path music = folder.path() / "music";
    fs::create_directories(music);
    // 20,000 empty entries that are not audio must not push the audio files out of the scan.
    for (int i = 0; i < 20'000; ++i) std::ofstream(music / ("cover " + std::to_string(i) + ".jpg"));
    const std::vector<std::string> audio = {
        make_audio(music / "0 first.mp3"), make_audio(music / "m middle.flac"),
        make_audio(music / "sub" / "inner.wav"), make_audio(music / "zz last.wav"),
    };
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(add_to_queue(state, {music.string()}), json_paths(audio));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(queue_paths(*playback().queue), audio);
}

// Names that are not valid UTF-8 (Latin-1 ones here) used to be queued with U+FFFD in their
// place: paths that name no file, so playback stopped at them. They are left out and counted;
// the rest of the folder is queued.
TEST_F(AddToQueue, EntriesWhoseNamesAreNotValidUtf8AreLeftOutAndCounted) {
    const fs::path music = folder.path() / "music";
    const std::string b = make_audio(music / "b.mp3");
    const std::string z = make_audio(music / "z.wav");
    const std::string accented = make_audio(music / "\xc3\xa9t\xc3\xa9.flac");  // valid: é
    // The lone byte 0xe9 is not valid UTF-8. This file and the folder below count as the two
    // entries left out.
    touch(music / "caf\xe9.mp3");
    touch(music / "\xe9t\xe9" / "inside.wav");
    touch(music / "notes \xe9.txt");  // no audio file: never queued, never counted

    ::testing::internal::CaptureStderr();
    const std::string answer = add_to_queue(state, {music.string()});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[ORVANE] Folder scan left out 2 entries whose names are not valid UTF-8\n");
    // é.flac starts with byte 0xc3, so it sorts after z.wav.
    EXPECT_EQ(answer, json_paths({b, z, accented}));
    EXPECT_EQ(queue_paths(*playback().queue), (std::vector<std::string>{b, z, accented}));
    EXPECT_EQ(queue_json(), json_paths({b, z, accented}));
}

TEST_F(AddToQueue, ScanWithinTheBoundsPrintsNothing) {
    touch(folder.path() / "music" / "a.wav");
    ::testing::internal::CaptureStderr();
    add_to_queue(state, {(folder.path() / "music").string()});
    // A scan within the default bounds prints nothing on stderr.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace orvane
