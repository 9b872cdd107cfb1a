// The transport commands: what each asks of the decoder and of the output callback, the
// 3 s rule of prev_track, seeking, loop modes and the status report.

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/app/playlist_commands.h"
#include "playback/playback_status.h"
#include "shared/bounded_channel.h"
#include "playback/prebuffer_ring.h"
#include "playlist_fixture.h"

namespace orvane {
namespace {

// Five real files, queued; the decoder's wake channel is the test's.
class Transport : public testing::PlaylistFixture {
protected:
    // The fixture swaps in the test's wake channel, creates five audio files and queues them; the
    // wake that add_to_queue sends is drained so each test starts with an empty channel.
    Transport() {
        auto channel = make_bounded_channel<Signal>(1);
        playback().wake_tx = std::move(channel.sender);
        wake_rx.emplace(std::move(channel.receiver));
        for (const char* name : {"1.wav", "2.wav", "3.wav", "4.wav", "5.wav"}) {
            files.push_back(make_audio(folder.path() / name));
        }
        add_to_queue(state, files);
        (void)wake_rx->try_recv();
    }

    // The entry at `index` is current, installed and `played_secs` in; playing or not, with no
    // start waiting (the decoder clears that when it starts the playing).
    void at(std::size_t index, double played_secs, bool playing) {
        // at() clears play_when_ready and the cancel flag, so later checks of both see only the
        // effect of the command under test.
        playback().current_index = index;
        install_session(played_secs);
        playback().is_playing = playing;
        playback().play_when_ready = false;
        playback().cancel_flag->store(false);
    }

    // The current entry was asked for from its beginning, with nothing playing yet.
    void expect_requested(std::size_t index) {
        // expect_requested also takes the wake signal, so checks inside a loop start each round
        // with an empty channel.
        EXPECT_EQ(playback().current_index, index);
        EXPECT_EQ(playback().pending_path, files[index]);
        EXPECT_FALSE(playback().session);
        EXPECT_FALSE(playback().is_playing);
        EXPECT_EQ(playback().frames_played, 0u);
        EXPECT_TRUE(std::holds_alternative<FromStart>(playback().start_position));
        EXPECT_TRUE(playback().cancel_flag->load());
        EXPECT_TRUE(wake_rx->try_recv().has_value());
    }

    std::vector<std::string> files;
    std::optional<Receiver<Signal>> wake_rx;
};

// On an empty queue every command is a no-op: no new generation, nothing pending, no wake.
TEST_F(Transport, EmptyQueueIgnoresEveryTransportCommand) {
    clear_queue(state);
    const std::uint64_t generation = playback().generation;
    play(state);
    stop_playback(state);
    next_track(state);
    prev_track(state);
    play_track_at(state, 0);
    seek_to(state, 0.5);
    EXPECT_EQ(playback().generation, generation);
    EXPECT_FALSE(playback().play_when_ready);
    EXPECT_FALSE(playback().pending_path);
    EXPECT_FALSE(wake_rx->try_recv().has_value());
}

// Right after add_to_queue the first entry is still pending; play must only set play_when_ready,
// and the unchanged generation shows no second decode was requested.
TEST_F(Transport, PlayStartsAnInstalledEntryAtOnceOrOnceItIsBuffered) {
    // Still being decoded after add_to_queue: asked to play when ready, not loaded again.
    const std::uint64_t generation = playback().generation;
    play(state);
    EXPECT_TRUE(playback().play_when_ready);
    EXPECT_FALSE(playback().is_playing);
    EXPECT_EQ(playback().generation, generation);

    at(0, 0.0, false);
    play(state);
    EXPECT_TRUE(playback().is_playing);

    // Neither a session nor a pending decode: the entry is requested.
    playback().session.reset();
    playback().is_playing = false;
    playback().play_when_ready = false;
    play(state);
    expect_requested(0);
    EXPECT_TRUE(playback().play_when_ready);

    // A session whose decode failed has nothing to play: the entry is asked for again.
    at(0, 0.0, false);
    playback().session->failed = true;
    play(state);
    expect_requested(0);
    EXPECT_TRUE(playback().play_when_ready);
}

// Pause keeps the session and the position: 4.0 s at 44,100 Hz is 176,400 frames. It leaves
// play_when_ready as it was.
TEST_F(Transport, PauseKeepsPositionAndStopRestartsTheEntry) {
    at(1, 4.0, true);
    playback().play_when_ready = true;
    pause_playback(state);
    EXPECT_FALSE(playback().is_playing);
    EXPECT_TRUE(playback().play_when_ready);
    EXPECT_TRUE(playback().session);
    EXPECT_EQ(playback().frames_played, 4u * 44100u);

    playback().is_playing = true;
    // Stop requests entry 1 again from its start, clears play_when_ready, and the status already
    // reports position 0.0.
    stop_playback(state);
    expect_requested(1);
    EXPECT_FALSE(playback().play_when_ready);
    EXPECT_NE(get_playback_info(state).find("\"position_secs\":0.0,"), std::string::npos);

    // Play after a stop waits on the pending decode of the same file instead of requesting it
    // again.
    play(state);
    EXPECT_TRUE(playback().play_when_ready);
    EXPECT_EQ(playback().pending_path, files[1]);
}

// Next moves from 3 to 4, then wraps from 4 to 0 even in loop mode none; play_when_ready carries
// over whether playback was on.
TEST_F(Transport, NextGoesOnAndWrapsWhateverTheLoopModeAndKeepsPlaying) {
    for (bool playing : {true, false}) {
        at(3, 1.0, playing);
        next_track(state);
        expect_requested(4);
        EXPECT_EQ(playback().play_when_ready, playing);

        at(4, 1.0, playing);
        next_track(state);  // loop mode "none"
        expect_requested(0);
        EXPECT_EQ(playback().play_when_ready, playing);
    }
}

// Previous restarts the current entry once more than 3 s are played (3.1 restarts, 2.9 goes back);
// on entry 0 it always restarts; with no session the position counts as zero, so it goes back.
TEST_F(Transport, PreviousRestartsAfterThreeSecondsOrOnTheFirstEntry) {
    struct Case {
        std::size_t current;
        std::optional<double> played_secs;  // none: still decoding, no session
        std::size_t goes_to;
    };
    const Case cases[] = {
        {2, 2.9, 1}, {2, 3.1, 2}, {0, 1.0, 0}, {0, 10.0, 0}, {2, std::nullopt, 1}, {0, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        for (bool playing : {true, false}) {
            SCOPED_TRACE("entry " + std::to_string(c.current) + " at " +
                         (c.played_secs ? std::to_string(*c.played_secs) : "no session") +
                         (playing ? ", playing" : ", paused"));
            at(c.current, c.played_secs.value_or(0.0), playing);
            // Removing the session stands for an entry whose decode has not finished.
            if (!c.played_secs) playback().session.reset();
            prev_track(state);
            expect_requested(c.goes_to);
            EXPECT_EQ(playback().play_when_ready, playing);
        }
    }
}

// A double click of next, previous or the scrub bar: the second press comes while the decoder
// still buffers the start that the first one asked for.
TEST_F(Transport, APressWhileAStartIsBufferingKeepsThePlayingOn) {
    struct Case {
        const char* press;
        void (*run)(AppState&);
        std::size_t goes_to;
    };
    const Case cases[] = {
        {"next", next_track, 3},
        {"previous", prev_track, 1},
        {"seek", [](AppState& s) { seek_to(s, 0.5); }, 2},
    };
    for (const Case& c : cases) {
        for (bool installed : {false, true}) {
            SCOPED_TRACE(std::string(c.press) + (installed ? ", session installed" : ", seek still decoding"));
            at(2, 1.0, true);
            seek_to(state, 0.25);  // the first press: nothing plays until the decoder has buffered
            // The installed variant: the decoder has already installed the sought session at 0.0
            // but has not started it.
            if (installed) install_session(0.0);
            ASSERT_FALSE(playback().is_playing);
            ASSERT_TRUE(playback().play_when_ready);

            c.run(state);

            EXPECT_EQ(playback().current_index, c.goes_to);
            EXPECT_TRUE(playback().play_when_ready);
            EXPECT_FALSE(playback().is_playing);
            (void)wake_rx->try_recv();
        }
    }
}

// start_frame 88,200 is 2 s at 44,100 Hz; with 1.5 s played since, the position is 3.5 s, past 3
// s, so entry 2 restarts; counting only the 1.5 s would go back to entry 1.
TEST_F(Transport, PreviousCountsThePositionFromTheStartOfASeek) {
    at(2, 1.5, true);
    playback().session->start_frame = 2 * 44100;  // resumed at 2 s: 3.5 s in
    prev_track(state);
    expect_requested(2);
}

// Index 5 is one past the last of five entries: nothing changes, playback goes on.
TEST_F(Transport, PlayTrackAtRequestsThatEntryAndIgnoresIndexesOutOfRange) {
    play_track_at(state, 3);
    expect_requested(3);
    EXPECT_TRUE(playback().play_when_ready);

    at(3, 1.0, true);
    const std::uint64_t generation = playback().generation;
    play_track_at(state, 5);
    EXPECT_EQ(playback().current_index, 3u);
    EXPECT_TRUE(playback().is_playing);
    EXPECT_EQ(playback().generation, generation);
}

// The target is position × total_frames clamped to the track: 0.5 × 441,000 = 220,500; 1.7 clamps
// to 441,000; -1.0 clamps to 0.
TEST_F(Transport, SeekRequestsTheTargetFrameOfTheCurrentEntry) {
    struct Case {
        double position;
        std::uint64_t total_frames;
        std::uint64_t target;
    };
    const Case cases[] = {
        {0.5, 441'000, 220'500}, {1.7, 441'000, 441'000}, {-1.0, 441'000, 0},
        {0.5, 0, 220'500},  // no frame count: sample rate x duration (of 441,000 frames)
    };
    for (const Case& c : cases) {
        for (bool playing : {true, false}) {
            SCOPED_TRACE("seek to " + std::to_string(c.position) + (playing ? ", playing" : ", paused"));
            at(1, 5.0, playing);
            playback().session->total_frames = c.total_frames;
            playback().session->duration_secs = 10.0;
            // A ring consumer is left in the slot; the seek must take it away, bump the generation
            // by exactly one and wake the decoder.
            playback().ring_slot->put(make_prebuffer_ring().consumer);
            playback().cancel_flag->store(false);
            const std::uint64_t generation = playback().generation;

            seek_to(state, c.position);

            ASSERT_TRUE(std::holds_alternative<AtFrame>(playback().start_position));
            EXPECT_EQ(std::get<AtFrame>(playback().start_position).frame, c.target);
            EXPECT_EQ(playback().play_when_ready, playing);
            EXPECT_FALSE(playback().is_playing);
            EXPECT_EQ(playback().frames_played, 0u);
            EXPECT_TRUE(playback().cancel_flag->load());
            EXPECT_EQ(playback().generation, generation + 1);
            EXPECT_EQ(playback().pending_path, files[1]);
            EXPECT_TRUE(playback().session);  // until the decoder installs the new one
            EXPECT_FALSE(playback().ring_slot->try_take().has_value());
            EXPECT_TRUE(wake_rx->try_recv().has_value());
        }
    }
}

// A seek needs a session and a length: with neither total_frames nor duration_secs it changes
// nothing, and playback keeps going from its start position.
TEST_F(Transport, SeekWithoutSessionOrLengthDoesNothing) {
    const std::uint64_t generation = playback().generation;
    seek_to(state, 0.5);  // the first decode of the entry is still running
    EXPECT_EQ(playback().generation, generation);

    at(0, 1.0, true);
    playback().session->total_frames = 0;
    playback().session->duration_secs = 0.0;
    seek_to(state, 0.5);
    EXPECT_EQ(playback().generation, generation);
    EXPECT_TRUE(playback().is_playing);
    EXPECT_TRUE(std::holds_alternative<FromStart>(playback().start_position));
}

// Only the exact lower-case names are taken; any other string, case or trailing space included,
// gives none.
TEST_F(Transport, LoopModeTakesOnlyTheExactNames) {
    struct Case {
        const char* name;
        LoopMode mode;
    };
    const Case cases[] = {
        {"all", LoopMode::all}, {"one", LoopMode::one},   {"none", LoopMode::none},   {"One", LoopMode::none},
        {"ALL", LoopMode::none}, {"", LoopMode::none},    {"repeat", LoopMode::none}, {"all ", LoopMode::none},
    };
    for (const Case& c : cases) {
        // Each case starts from a mode other than the expected one (all when one is expected, else
        // one), so a set_loop_mode that did nothing would fail.
        playback().loop_mode = LoopMode::one == c.mode ? LoopMode::all : LoopMode::one;
        set_loop_mode(state, c.name);
        EXPECT_EQ(playback().loop_mode, c.mode) << '"' << c.name << '"';
    }
}

// The second path has no readable file, so its duration and rate read as zero and its bit depth
// and bit rate as null; its quotes are escaped in both path and title.
TEST_F(Transport, PlaybackInfoReportsTheQueueAndTheTransport) {
    clear_queue(state);
    queue_picked_files(*state.playback, {files[0]});
    add_to_queue(state, {"/music/b \"side\".mp3"});
    at(0, 0.1, true);
    set_loop_mode(state, "all");

    EXPECT_EQ(get_playback_info(state),
              "{\"queue\":[{\"path\":\"" + files[0] +
                  "\",\"title\":\"1\",\"format_str\":\"WAV\",\"duration_secs\":0.2,\"native_sample_rate\":44100,"
                  "\"bit_depth\":16,\"bit_rate_kbps\":705},"
                  "{\"path\":\"/music/b \\\"side\\\".mp3\",\"title\":\"b \\\"side\\\"\",\"format_str\":\"MP3\","
                  "\"duration_secs\":0.0,\"native_sample_rate\":0,\"bit_depth\":null,\"bit_rate_kbps\":null}],"
                  "\"current_index\":0,\"position_secs\":0.1,\"duration_secs\":10.0,\"is_playing\":true,"
                  "\"is_decoding\":false,\"loop_mode\":\"all\",\"has_track\":true,\"queue_revision\":4}");
}

// The queue's revision as the last member of the answer.
std::uint64_t revision_in(const std::string& answer) {
    // std::stoull stops at the first non-digit, the closing brace, so the rest of the answer does
    // not need trimming.
    const std::string key = "\"queue_revision\":";
    const std::size_t at = answer.rfind(key);
    EXPECT_NE(at, std::string::npos) << answer;
    return std::stoull(answer.substr(at + key.size()));
}

// An asker holding a revision other than the current one gets the full queue; one holding the
// current one gets "queue":null with every other member unchanged.
TEST_F(Transport, PlaybackInfoLeavesOutAQueueTheAskerHoldsAlready) {
    const std::string full = get_playback_info(state);
    const std::uint64_t revision = revision_in(full);
    EXPECT_EQ(get_playback_info(state, revision + 1), full);

    const std::string unchanged = get_playback_info(state, revision);
    EXPECT_EQ(unchanged.rfind("{\"queue\":null,\"current_index\":0,", 0), 0u) << unchanged;
    EXPECT_EQ(unchanged.substr(unchanged.find(",\"current_index\"")), full.substr(full.find(",\"current_index\"")));
}

// The revision moves only when the queue's contents change: an out-of-range remove, a reorder onto
// itself and an add that finds nothing keep it, while adding a path not on disk still counts as a
// change.
TEST_F(Transport, TheQueueRevisionChangesWithTheQueueOnly) {
    const struct {
        const char* change;
        void (*run)(AppState&);
        bool changes_queue;
    } cases[] = {
        {"play", [](AppState& s) { play(s); }, false},
        {"next_track", [](AppState& s) { next_track(s); }, false},
        {"play_track_at", [](AppState& s) { play_track_at(s, 3); }, false},
        {"set_loop_mode", [](AppState& s) { set_loop_mode(s, "one"); }, false},
        {"remove_from_queue outside", [](AppState& s) { remove_from_queue(s, 9); }, false},
        {"reorder_queue onto itself", [](AppState& s) { reorder_queue(s, 1, 1); }, false},
        {"add_to_queue of nothing", [](AppState& s) { (void)add_to_queue(s, {"/no/such/folder"}); }, false},
        {"add_to_queue", [](AppState& s) { (void)add_to_queue(s, {"/music/more.flac"}); }, true},
        {"reorder_queue", [](AppState& s) { reorder_queue(s, 0, 2); }, true},
        {"remove_from_queue", [](AppState& s) { remove_from_queue(s, 1); }, true},
        {"clear_queue", [](AppState& s) { clear_queue(s); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        const std::string before = get_playback_info(state);
        const std::uint64_t revision = revision_in(before);
        c.run(state);
        const std::string after = get_playback_info(state, revision);
        EXPECT_EQ(revision_in(after) != revision, c.changes_queue) << after;
        EXPECT_EQ(after.rfind("{\"queue\":null,", 0) != 0, c.changes_queue) << after;
    }
}

// A poll that has taken the queue keeps the entries it took, whatever the commands do to the
// queue while it writes its answer.
TEST_F(Transport, AStatusKeepsTheQueueItTookWhileTheQueueChanges) {
    PlaybackStatus status;
    {
        // The status is taken under the playback mutex; the JSON is written after the lock is
        // released.
        std::lock_guard lock(state.playback->mutex);
        status = playback_status(playback());
    }
    const std::string answer = playback_status_json(status);
    remove_from_queue(state, 0);
    reorder_queue(state, 0, 3);
    // After the removal and reorder the live queue holds four entries, while the status still
    // holds the five it took and writes the same answer.
    EXPECT_EQ(status.queue->size(), 5u);
    EXPECT_EQ(playback_status_json(status), answer);
    EXPECT_EQ(playback().queue->size(), 4u);
}

}  // namespace
}  // namespace orvane
