// The commands that change the queue besides add_to_queue: the file dialog's picks, removal,
// moves and clearing; their effect on the current entry and on queue.json.

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lib/app/playlist_commands.h"
#include "playlist_fixture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::json_paths;

class OpenAudioFiles : public testing::PlaylistFixture {};

TEST_F(OpenAudioFiles, PicksAreQueuedWithTheirLengthsKnown) {
    const std::string a = make_audio(folder.path() / "a.wav", 1.0, 48000);
    const std::string b = make_audio(folder.path() / "b.flac", 2.0, 44100);
    const std::string c = (folder.path() / "unreadable.ogg").string();  // queued all the same

    EXPECT_EQ(queue_picked_files(*state.playback, {a, b, c}), json_paths({a, b, c}));

    ASSERT_EQ(playback().queue->size(), 3u);
    EXPECT_DOUBLE_EQ((*playback().queue)[0].duration_secs, 1.0);
    EXPECT_EQ((*playback().queue)[0].native_sample_rate, 48000u);
    EXPECT_EQ((*playback().queue)[0].bit_depth, 16u);
    EXPECT_DOUBLE_EQ((*playback().queue)[1].duration_secs, 2.0);
    EXPECT_EQ((*playback().queue)[1].native_sample_rate, 44100u);
    EXPECT_EQ((*playback().queue)[2].duration_secs, 0.0);
    EXPECT_EQ((*playback().queue)[2].native_sample_rate, 44100u);  // the probe's default
    EXPECT_EQ(playback().pending_path, a);
    EXPECT_FALSE(playback().play_when_ready);
    EXPECT_EQ(queue_json(), json_paths({a, b, c}));
}

TEST_F(OpenAudioFiles, CancelledDialogChangesNothing) {
    EXPECT_EQ(queue_picked_files(*state.playback, {}), "[]");
    EXPECT_EQ(playback().generation, 0u);
    EXPECT_FALSE(fs::exists(queue_file()));
}

TEST_F(OpenAudioFiles, PicksBecomeValidText) {
    EXPECT_EQ(picked_files_to_paths({"/m/\xff.wav", "/m/b.mp3"}),
              (std::vector<std::string>{"/m/\xef\xbf\xbd.wav", "/m/b.mp3"}));
}

// The picks used to be probed while the playback lock was held, so the output callback
// repeated blocks for as long as the files took to open. Here the test holds the lock itself:
// every pick must still be opened and probed (seen as its reader closing it) meanwhile.
TEST_F(OpenAudioFiles, PicksAreProbedWithoutHoldingThePlaybackLock) {
    const fs::path picks = folder.path() / "picks";
    const std::string first = make_audio(picks / "first.wav");
    const std::string second = make_audio(picks / "second.flac");
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, picks.c_str(), IN_CLOSE_NOWRITE), 0);

    std::string answer;
    std::set<std::string> probed;
    std::unique_lock held(state.playback->mutex);
    std::thread picking([&] { answer = queue_picked_files(*state.playback, {first, second}); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (probed.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        alignas(inotify_event) char events[4096];
        const ssize_t got = ::read(watch, events, sizeof events);
        if (got <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->len > 0) probed.insert(event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    EXPECT_EQ(probed, (std::set<std::string>{"first.wav", "second.flac"}))
        << "the picks were not probed while the playback lock was held elsewhere";
    held.unlock();  // now the picks can be appended
    picking.join();
    ::close(watch);
    EXPECT_EQ(answer, json_paths({first, second}));
    EXPECT_EQ(queue_paths(*playback().queue), (std::vector<std::string>{first, second}));
    EXPECT_EQ(queue_json(), json_paths({first, second}));
}

// A queue A B C D E, as dropped files that need not exist.
class QueueEdit : public testing::PlaylistFixture {
protected:
    QueueEdit() { add_to_queue(state, paths("ABCDE")); }

    static std::string path(char name) { return std::string("/music/") + name + ".mp3"; }
    static std::vector<std::string> paths(const std::string& names) {
        std::vector<std::string> out;
        for (char name : names) out.push_back(path(name));
        return out;
    }

    // As if the decoder had installed the current entry and it played.
    void make_current_and_playing(std::size_t index) {
        playback().current_index = index;
        install_session(1.0);
        playback().is_playing = true;
    }

    std::string titles() const {
        std::string out;
        for (const TrackInfo& entry : *state.playback->state.queue) out += entry.title;
        return out;
    }
};

TEST_F(QueueEdit, RemovalKeepsTheCurrentEntryOrPreparesTheNextOne) {
    struct Case {
        std::size_t current;
        std::size_t removed;
        const char* left;
        std::size_t new_current;
        bool reloaded;  // the new current entry is prepared and nothing plays
    };
    const Case cases[] = {
        {2, 2, "ABDE", 2, true},   // the entry that moved up becomes current
        {4, 4, "ABCD", 3, true},   // the last one removed: the new last one
        {2, 0, "BCDE", 1, false},  // before the current one: it plays on
        {2, 3, "ABCE", 2, false},  // behind it: nothing changes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("current " + std::to_string(c.current) + ", removed " + std::to_string(c.removed));
        clear_queue(state);
        add_to_queue(state, paths("ABCDE"));
        make_current_and_playing(c.current);
        const std::uint64_t generation = playback().generation;

        remove_from_queue(state, c.removed);

        EXPECT_EQ(titles(), c.left);
        EXPECT_EQ(queue_paths(*playback().queue), paths(c.left));
        EXPECT_EQ(playback().current_index, c.new_current);
        EXPECT_EQ(playback().is_playing, !c.reloaded);
        EXPECT_EQ(playback().session.has_value(), !c.reloaded);
        EXPECT_EQ(playback().generation, generation + (c.reloaded ? 1 : 0));
        if (c.reloaded) {
            EXPECT_EQ(playback().pending_path, path(c.left[c.new_current]));
        }
        EXPECT_EQ(queue_json(), json_paths(paths(c.left)));
    }
}

TEST_F(QueueEdit, RemovingTheOnlyEntryEmptiesTheTransport) {
    clear_queue(state);
    add_to_queue(state, paths("A"));
    make_current_and_playing(0);
    playback().play_when_ready = true;  // a start still buffering would keep the live input muted
    remove_from_queue(state, 0);
    EXPECT_TRUE(playback().queue->empty());
    EXPECT_EQ(playback().current_index, 0u);
    EXPECT_FALSE(playback().is_playing);
    EXPECT_FALSE(playback().play_when_ready);
    EXPECT_FALSE(playback().session);
    EXPECT_FALSE(playback().pending_path);
    EXPECT_EQ(playback().frames_played, 0u);
    EXPECT_EQ(queue_json(), "[]");
}

TEST_F(QueueEdit, RemovalOutOfRangeIsIgnoredAndSavesNothing) {
    fs::remove(queue_file());
    remove_from_queue(state, 5);
    EXPECT_EQ(titles(), "ABCDE");
    EXPECT_FALSE(fs::exists(queue_file()));
}

TEST_F(QueueEdit, MovesKeepTheCurrentEntryCurrentAndUndisturbed) {
    struct Case {
        std::size_t from;
        std::size_t to;
        const char* order;
        std::size_t current;  // C's place
    };
    const Case cases[] = {
        {0, 4, "BCDEA", 1}, {4, 0, "EABCD", 3}, {2, 0, "CABDE", 0}, {1, 3, "ACDBE", 1}, {3, 1, "ADBCE", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        clear_queue(state);
        add_to_queue(state, paths("ABCDE"));
        make_current_and_playing(2);
        const std::uint64_t generation = playback().generation;

        reorder_queue(state, c.from, c.to);

        EXPECT_EQ(titles(), c.order);
        EXPECT_EQ(playback().current_index, c.current);
        EXPECT_TRUE(playback().is_playing);
        EXPECT_TRUE(playback().session);
        EXPECT_EQ(playback().generation, generation);
        EXPECT_EQ(queue_json(), json_paths(paths(c.order)));
    }
}

TEST_F(QueueEdit, ImpossibleMovesAreIgnoredAndSaveNothing) {
    fs::remove(queue_file());
    for (const auto& [from, to] : {std::pair<std::size_t, std::size_t>{2, 2}, {5, 0}, {0, 5}}) {
        reorder_queue(state, from, to);
    }
    EXPECT_EQ(titles(), "ABCDE");
    EXPECT_FALSE(fs::exists(queue_file()));
}

TEST_F(QueueEdit, ClearEmptiesQueueAndTransportButKeepsTheLoopMode) {
    make_current_and_playing(3);
    playback().play_when_ready = true;  // a start still buffering would keep the live input muted
    set_loop_mode(state, "all");
    const std::uint64_t generation = playback().generation;

    clear_queue(state);

    EXPECT_TRUE(playback().queue->empty());
    EXPECT_EQ(playback().current_index, 0u);
    EXPECT_FALSE(playback().is_playing);
    EXPECT_FALSE(playback().play_when_ready);
    EXPECT_FALSE(playback().session);
    EXPECT_FALSE(playback().pending_path);
    EXPECT_EQ(playback().loop_mode, LoopMode::all);
    EXPECT_EQ(playback().generation, generation);
    EXPECT_EQ(queue_json(), "[]");
}

}  // namespace
}  // namespace orvane
