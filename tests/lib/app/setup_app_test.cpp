// The setup step: the debug log and the restore of what the user left behind.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "app_fixture.h"
#include "lib/app/setup_app.h"
#include "shared/bounded_channel.h"
#include "lib/stored_files.h"

namespace orvane::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Fixture for setup_app: it hands the playback state the sending end of a one-slot channel and
// keeps the receiving end, so a test can tell whether setup asked the decoder to start work.
class Setup : public AppFixture {
protected:
    Setup() {
        // wake_tx is set with the playback mutex held, the same lock the status and transport
        // tests take before they touch playback state.
        std::lock_guard lock(state().playback->mutex);
        state().playback->state.wake_tx.emplace(std::move(wake_.sender));
    }

    // The stored files as a user left them; the data folder is made first.
    void store(const char* name, const std::string& bytes) {
        // The data folder is made before writing, because write_bytes is given a path inside it
        // and the folder does not exist on a first start.
        std::filesystem::create_directories(*app_data_folder());
        write_bytes(data_file(name), bytes);
    }

    // Writes a file that exists but holds no audio; restoring is expected to need only the path,
    // as the title "second" and format "WAV" asserted below come from the name.
    std::string existing_file(const char* name) {
        const auto path = folder_.path() / name;
        write_bytes(path, "not audio, never opened");
        return path.string();
    }

    // The "gone" subfolder is never created, so the returned path never exists.
    std::string missing_file(const char* name) { return (folder_.path() / "gone" / name).string(); }

    // try_recv does not block: true means a signal was waiting; it is taken, so a later call sees
    // only newer signals.
    bool decoder_was_woken() { return wake_.receiver.try_recv().has_value(); }

    ChannelEnds<Signal> wake_ = make_bounded_channel<Signal>(1);
};

// With no stored files, setup keeps default params, an empty preset list and queue, sends no wake,
// yet still creates the data folder and opens the debug log.
TEST_F(Setup, FirstStartKeepsTheDefaultsAndWritesTheLogHeader) {
    CaptureStderr();
    setup_app(state());
    EXPECT_THAT(GetCapturedStderr(), HasSubstr("[ORVANE] Log file: " + (folder_.path() / "orvane_debug.log").string()));
    EXPECT_EQ(current_params(), Params{});
    EXPECT_EQ(call("list_presets").text, "[]");
    EXPECT_THAT(*state().playback->state.queue, IsEmpty());
    EXPECT_FALSE(decoder_was_woken());
    EXPECT_TRUE(std::filesystem::is_directory(*app_data_folder()));

    const std::string log = read_bytes(folder_.path() / "orvane_debug.log");
    // MatchesRegex must match the whole log, so besides a timestamped empty first entry and the
    // header line nothing else may have been written.
    EXPECT_THAT(log, MatchesRegex("\\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}\\] \n"
                                  "========== ORVANE 1\\.0\\.0 — [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} ==========\n"));
}

// The stored queue alternates missing and existing files; only the two existing ones should
// survive, in their stored order.
TEST_F(Setup, RestoresPresetsSettingsAndTheFilesOfTheQueueThatStillExist) {
    Params stored;
    stored.angle = 40.0f;
    stored.bypass = true;
    Params wide;
    wide.expansion = 1.0f;
    store("settings.json", settings_document(stored));
    store("presets.json", presets_document({{"WIDE", wide}, {"FAR", stored}}));
    const std::string second = existing_file("second.flac");
    const std::string fourth = existing_file("fourth.wav");
    store("queue.json", queue_document({missing_file("first.mp3"), second, missing_file("third.aac"), fourth}));

    setup_app(state());

    EXPECT_EQ(current_params(), stored);
    EXPECT_EQ(call("list_presets").text, R"(["FAR","WIDE"])");
    EXPECT_EQ(call("load_preset", R"({"name":"WIDE"})").text, serialize_params(wide));
    const PlaybackState& playback = state().playback->state;
    // The first surviving entry becomes current and is requested as pending_path, but nothing
    // plays and nothing is asked to play when ready.
    EXPECT_THAT(queue_paths(*playback.queue), ElementsAre(second, fourth));
    ASSERT_EQ(playback.queue->size(), 2u);
    EXPECT_EQ((*playback.queue)[0].title, "second");
    EXPECT_EQ((*playback.queue)[1].format_str, "WAV");
    EXPECT_EQ(playback.current_index, 0u);
    EXPECT_EQ(playback.pending_path, second);
    EXPECT_FALSE(playback.is_playing);
    EXPECT_FALSE(playback.play_when_ready);
    // A wake is sent here, unlike the empty cases, because there is an entry to decode.
    EXPECT_TRUE(decoder_was_woken());
    // Restoring writes nothing back.
    EXPECT_EQ(read_bytes(data_file("queue.json")),
              queue_document({missing_file("first.mp3"), second, missing_file("third.aac"), fourth}));
}

// When every stored path is gone, the queue stays empty, no decode is requested (generation still
// 0) and the decoder is not woken.
TEST_F(Setup, AQueueOfMissingFilesLeavesThePlaybackUntouched) {
    store("queue.json", queue_document({missing_file("a.wav"), missing_file("b.wav")}));
    setup_app(state());
    EXPECT_THAT(*state().playback->state.queue, IsEmpty());
    EXPECT_EQ(state().playback->state.pending_path, std::nullopt);
    EXPECT_EQ(state().playback->state.generation, 0u);
    EXPECT_FALSE(decoder_was_woken());
}

// Each stored file is malformed in its own way, and each must be rejected whole, leaving defaults.
TEST_F(Setup, FilesThatCannotBeReadLeaveTheDefaults) {
    std::string settings = settings_document(Params{.angle = 40.0f});
    // 18 is the length of the removed line: two spaces, "clarity" with quotes (9), colon, space,
    // 0.0 (3), comma and newline.
    settings.replace(settings.find("  \"clarity\": 0.0,\n"), 18, "");  // one key short
    store("settings.json", settings);
    // One non-string element rejects the whole queue, although a.wav exists.
    store("queue.json", "[\"" + existing_file("a.wav") + "\", 3]");
    store("presets.json", "{\"A\": {}}");
    CaptureStderr();
    setup_app(state());
    const std::string printed = GetCapturedStderr();

    EXPECT_EQ(current_params(), Params{});
    EXPECT_THAT(*state().playback->state.queue, IsEmpty());
    EXPECT_EQ(call("list_presets").text, "[]");
    // The presets the user had are kept aside, not overwritten by the next save.
    EXPECT_THAT(printed, HasSubstr("[ORVANE] presets.json could not be read"));
    // The unreadable presets.json no longer exists under its name after setup, so the next save
    // cannot write over the user's presets.
    EXPECT_FALSE(std::filesystem::exists(data_file("presets.json")));
    ASSERT_TRUE(call("save_preset", R"({"name":"NEW"})").ok);
    // The save then writes a new file holding only the preset NEW.
    EXPECT_EQ(read_bytes(data_file("presets.json")), presets_document({{"NEW", Params{}}}));
}

// Kept: a regular file, a directory, a symlink to a file, and a repeated path, all in input order.
// Dropped: a missing file, an empty string, a dangling symlink, a path through a missing folder or
// through a regular file, and a path with an embedded NUL.
TEST(FilterExistingPaths, KeepsWhatTheFileSystemKnowsInOrder) {
    TemporaryFolder folder;
    const auto file = folder.path() / "song.flac";
    write_bytes(file, "x");
    const auto link_to_file = folder.path() / "link.flac";
    std::filesystem::create_symlink(file, link_to_file);
    const auto dangling = folder.path() / "dangling.flac";
    std::filesystem::create_symlink(folder.path() / "nowhere", dangling);
    const auto sub = folder.path() / "album";
    std::filesystem::create_directory(sub);

    const std::vector<std::string> paths = {
        (folder.path() / "missing.wav").string(),
        file.string(),
        "",
        dangling.string(),
        sub.string(),
        (folder.path() / "missing" / "song.flac").string(),
        (file / "inside").string(),
        file.string() + std::string("\0x", 2),
        link_to_file.string(),
        file.string(),
    };
    EXPECT_THAT(filter_existing_paths(paths),
                ElementsAre(file.string(), sub.string(), link_to_file.string(), file.string()));
}

}  // namespace
}  // namespace orvane::testing
