// add_to_queue: folder scans (order, endings, links, bounds) and what the queue gets.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
    for (const Case& c : cases) EXPECT_EQ(is_audio_file(c.path), c.accepted) << c.path;
}

TEST(ScanEntryOrder, ComparesNamesByteForByte) {
    EXPECT_TRUE(scan_entry_order("A", "a"));
    EXPECT_TRUE(scan_entry_order("10 x.mp3", "9 x.mp3"));
    EXPECT_TRUE(scan_entry_order("a", "ab"));
    EXPECT_TRUE(scan_entry_order("z.mp3", "\xc3\xa9.mp3"));  // bytes above 0x7f come last
    EXPECT_FALSE(scan_entry_order("b", "b"));
}

class AddToQueue : public testing::PlaylistFixture {};

TEST_F(AddToQueue, FolderIsScannedDepthFirstInByteOrder) {
    const fs::path music = folder.path() / "music";
    const std::string b = make_audio(music / "b.mp3");
    const std::string x = make_audio(music / "A" / "x.wav");
    const std::string a = make_audio(music / "a.mp3");
    touch(music / "notes.txt");

    EXPECT_EQ(add_to_queue(state, {music.string()}), json_paths({x, a, b}));
    EXPECT_EQ(playback().queue_paths, (std::vector<std::string>{x, a, b}));
    ASSERT_EQ(playback().queue.size(), 3u);
    EXPECT_EQ(playback().queue[1].title, "a");
    EXPECT_EQ(playback().queue[1].duration_secs, 0.0);  // not probed until it is decoded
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
    EXPECT_EQ(answer, json_paths({b, missing, b}));
}

TEST_F(AddToQueue, NothingToAddLeavesQueueAndFileUntouched) {
    touch(folder.path() / "notes.txt");
    EXPECT_EQ(add_to_queue(state, {(folder.path() / "notes.txt").string()}), "[]");
    EXPECT_EQ(add_to_queue(state, {}), "[]");
    EXPECT_TRUE(playback().queue_paths.empty());
    EXPECT_EQ(playback().generation, 0u);
    EXPECT_FALSE(fs::exists(queue_file()));
}

TEST_F(AddToQueue, APathWithANulInsideIsRefusedLikeAnyPathThatIsNotAudio) {
    const fs::path text = folder.path() / "hostname";
    touch(text);
    EXPECT_EQ(add_to_queue(state, {text.string() + std::string("\0.wav", 5)}), "[]");
    EXPECT_TRUE(playback().queue_paths.empty());
    EXPECT_FALSE(fs::exists(queue_file()));
}

TEST_F(AddToQueue, FirstFileOfAnEmptyQueueIsPreparedButDoesNotPlay) {
    const std::string first = make_audio(folder.path() / "1.wav");
    const std::string second = make_audio(folder.path() / "2.wav");
    add_to_queue(state, {first, second});
    EXPECT_EQ(playback().current_index, 0u);
    EXPECT_EQ(playback().pending_path, first);
    EXPECT_EQ(playback().generation, 1u);
    EXPECT_FALSE(playback().is_playing);
    EXPECT_FALSE(playback().play_when_ready);

    // A queue that has entries is only lengthened.
    playback().is_playing = true;
    add_to_queue(state, {first});
    EXPECT_EQ(playback().generation, 1u);
    EXPECT_TRUE(playback().is_playing);
    EXPECT_EQ(playback().queue_paths.size(), 3u);
    EXPECT_EQ(queue_json(), json_paths({first, second, first}));
}

TEST_F(AddToQueue, LinksAreTakenByTheirOwnNameAndFoldersBehindLinksAreNotEntered) {
    const fs::path music = folder.path() / "music";
    const std::string elsewhere = make_audio(folder.path() / "elsewhere" / "inside.wav");
    const std::string real = make_audio(music / "real.wav");
    fs::create_symlink(elsewhere, music / "linked.mp3");
    fs::create_symlink(folder.path() / "nowhere.wav", music / "dangling.wav");
    fs::create_directory_symlink(folder.path() / "elsewhere", music / "folder link");
    fs::create_directory_symlink(music, music / "loop");  // a cycle through a link

    const std::string answer = add_to_queue(state, {music.string()});
    EXPECT_EQ(answer, json_paths({(music / "dangling.wav").string(), (music / "linked.mp3").string(), real}));

    // A link to a folder given directly is listed, once.
    const fs::path link = folder.path() / "shortcut";
    fs::create_directory_symlink(folder.path() / "elsewhere", link);
    EXPECT_EQ(add_to_queue(state, {link.string()}), json_paths({(link / "inside.wav").string()}));
}

// A dropped home folder used to be scanned whole, on the main thread, with the window frozen
// meanwhile; the scan now stops after a fixed number of entries and says so.
TEST_F(AddToQueue, HugeFolderScanStopsAtTheEntryLimitAndSaysSo) {
    const fs::path huge = folder.path() / "huge";
    fs::create_directories(huge);
    for (std::size_t i = 0; i < kScanEntryLimit + 50; ++i) std::ofstream(huge / (std::to_string(i) + ".mp3"));

    ::testing::internal::CaptureStderr();
    add_to_queue(state, {huge.string()});
    const std::string lines = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(playback().queue_paths.size(), kScanEntryLimit);
    EXPECT_NE(lines.find("[ORVANE] Folder scan stopped after 10000 entries"), std::string::npos) << lines;
}

TEST_F(AddToQueue, DeeplyNestedFoldersStopAtTheDepthLimitAndSaySo) {
    fs::path level = folder.path() / "deep";
    std::vector<std::string> expected;
    for (int depth = 0; depth <= kScanDepthLimit + 3; ++depth) {
        touch(level / "f.wav");
        if (depth <= kScanDepthLimit) expected.insert(expected.begin(), (level / "f.wav").string());
        level /= "d";
    }
    fs::path first_skipped = folder.path() / "deep";
    for (int depth = 0; depth <= kScanDepthLimit; ++depth) first_skipped /= "d";

    ::testing::internal::CaptureStderr();
    const std::string answer = add_to_queue(state, {(folder.path() / "deep").string()});
    const std::string lines = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(answer, json_paths(expected));
    EXPECT_NE(lines.find("[ORVANE] Folder scan skipped folders nested deeper than 16 levels, first: " +
                         first_skipped.string() + "\n"),
              std::string::npos)
        << lines;
}

TEST_F(AddToQueue, ScanWithinTheBoundsPrintsNothing) {
    touch(folder.path() / "music" / "a.wav");
    ::testing::internal::CaptureStderr();
    add_to_queue(state, {(folder.path() / "music").string()});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace orvane
