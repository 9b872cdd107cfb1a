/*
 * Tests the playback state machine: loading a queue entry, deciding when a track has ended, and
 * moving on by loop mode, plus the ring slot hand-over and how a path becomes a queue entry.
 * QueuedState builds a state with a queue of numbered paths and a wake channel whose receiver the
 * test keeps. Its install method does what the decoder does when a session is ready. End-of-track
 * tests follow one order: install a session, check track_has_ended, then call
 * advance_after_track_end and inspect the index, pending path and play_when_ready.
 */
#include "playback/playback_state.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// A state with `count` queued entries and a wake channel whose receiver the test keeps.
struct QueuedState {
  explicit QueuedState(std::size_t count) {
    // The channel holds one signal, so a test can count what is pending on it after several loads.
    auto channel = make_bounded_channel<Signal>(1);
    state.wake_tx = std::move(channel.sender);
    // The receiver is kept so the channel stays open and its pending signals can be counted.
    wake_rx.emplace(std::move(channel.receiver));
    PlayQueue queue;
    // Entry i gets the path "/music/ti.flac", so index 2 is expected as "/music/t2.flac".
    for (std::size_t i = 0; i < count; ++i) queue.push_back(queue_entry_from_path("/music/t" + std::to_string(i) + ".flac"));
    state.queue = share_queue(std::move(queue));
  }

  // As the decoder does when it installs a session for the pending request.
  void install(bool decoded_nothing = false) {
    DecodeSession session;
    session.sample_rate = 44100;
    session.duration_secs = 2.0;
    if (decoded_nothing) session.decoded_nothing->store(true);
    // done is stored after decoded_nothing, so the session is complete when track_has_ended looks
    // at it; clearing pending_path marks the request as served.
    session.done->store(true);
    state.session = session;
    state.pending_path.reset();
  }

  PlaybackState state;
  std::optional<Receiver<Signal>> wake_rx;
};

TEST(PlaybackState, StartsEmptyAndStopped) {
  auto shared = make_shared_playback();
  const PlaybackState& state = shared->state;
  EXPECT_TRUE(state.queue->empty());
  EXPECT_EQ(state.current_index, 0u);
  EXPECT_EQ(loop_mode_name(state.loop_mode), "none");
  EXPECT_FALSE(state.pending_path);
  EXPECT_FALSE(state.session);
  EXPECT_FALSE(state.is_playing || state.play_when_ready);
  EXPECT_FALSE(state.cancel_flag->load());
}

TEST(PlaybackState, LoadingTwiceLeavesTheSecondRequestAndOneWakeSignal) {
  QueuedState q(3);
  // These three fields are set only so the test can see that load_current_track resets them.
  q.state.start_position = AtFrame{500};
  q.state.is_playing = true;
  q.state.frames_played = 99;
  load_current_track(q.state);
  q.state.current_index = 2;
  load_current_track(q.state);
  EXPECT_EQ(q.state.pending_path, "/music/t2.flac");
  // Each load increments generation, so two loads from 0 give 2.
  EXPECT_EQ(q.state.generation, 2u);
  EXPECT_TRUE(std::holds_alternative<FromStart>(q.state.start_position));
  // The cancel flag is raised by a load, to stop whatever decode is running.
  EXPECT_TRUE(q.state.cancel_flag->load());
  EXPECT_FALSE(q.state.is_playing);
  EXPECT_EQ(q.state.frames_played, 0u);
  // Two loads still leave a single wake signal in the channel.
  EXPECT_EQ(q.wake_rx->size(), 1u);
}

struct EndCase {
  LoopMode mode;
  std::size_t queue_length;
  std::size_t index_before;
  std::size_t index_after;
  bool plays_on;
};

class EndOfTrack : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndOfTrack, MovesOnByTheLoopMode) {
  const EndCase& c = GetParam();
  QueuedState q(c.queue_length);
  q.state.loop_mode = c.mode;
  q.state.current_index = c.index_before;
  q.install();
  q.state.is_playing = true;
  q.state.frames_played = 1000;
  // With both flag arguments true, a finished session and 1000 played frames count as an ended
  // track.
  ASSERT_TRUE(track_has_ended(q.state, true, true));
  advance_after_track_end(q.state);
  EXPECT_EQ(q.state.current_index, c.index_after);
  // pending_path is set to the chosen entry even when playback stops, so that entry is decoded
  // again ready to play.
  EXPECT_EQ(q.state.pending_path, (*q.state.queue)[c.index_after].path);
  EXPECT_TRUE(std::holds_alternative<FromStart>(q.state.start_position));
  EXPECT_FALSE(q.state.is_playing);
  EXPECT_EQ(q.state.play_when_ready, c.plays_on);
  EXPECT_FALSE(q.state.session);
}

// For example, mode none at index 2 of 3 stays on index 2 with play_when_ready false, while mode
// all moves from index 2 to 0 and keeps playing.
INSTANTIATE_TEST_SUITE_P(PlaybackState, EndOfTrack,
                         ::testing::Values(EndCase{LoopMode::none, 3, 0, 1, true},   // next entry
                                           EndCase{LoopMode::none, 3, 2, 2, false},  // last: stop, decode again
                                           EndCase{LoopMode::all, 3, 2, 0, true},    // wraps round
                                           EndCase{LoopMode::all, 1, 0, 0, true},    // one entry plays again
                                           EndCase{LoopMode::one, 3, 1, 1, true}));  // same entry again

TEST(PlaybackState, EndOfTrackWaitsForDoneAnEmptyRingAndPlayedAudio) {
  QueuedState q(2);
  q.install();
  q.state.frames_played = 10;
  // Either flag argument being false keeps the track running.
  EXPECT_FALSE(track_has_ended(q.state, false, true));
  EXPECT_FALSE(track_has_ended(q.state, true, false));
  q.state.frames_played = 0;
  // With frames_played at 0, a session that decoded audio has not ended, because none of its audio
  // has been heard yet.
  EXPECT_FALSE(track_has_ended(q.state, true, true)) << "a decode that produced audio, none played yet";
}

// A decode that produced nothing (a seek to the very end, an empty track) used to leave
// playback waiting on an empty ring for ever.
TEST(PlaybackState, RegressionADecodeOfNothingEndsTheTrack) {
  QueuedState q(2);
  q.install(true);
  // A session marked decoded_nothing ends even with no played frames, and playback moves on to the
  // next entry.
  EXPECT_TRUE(track_has_ended(q.state, true, true));
  advance_after_track_end(q.state);
  EXPECT_EQ(q.state.current_index, 1u);
  EXPECT_TRUE(q.state.play_when_ready);
}

TEST(PlaybackState, LoopOneDoesNotRepeatAnEntryThatDecodedToNothing) {
  QueuedState q(2);
  q.state.loop_mode = LoopMode::one;
  q.install(true);
  advance_after_track_end(q.state);
  // Loop one stays on the entry but stops rather than decoding it again for ever.
  EXPECT_EQ(q.state.current_index, 0u);
  EXPECT_FALSE(q.state.play_when_ready);
}

// Loop "all" over files that all decode to nothing used to open them round and round for
// ever; it stops after one whole round without audio, and any audio starts the count again.
TEST(PlaybackState, RegressionLoopAllStopsAfterARoundWithoutAudio) {
  QueuedState q(3);
  q.state.loop_mode = LoopMode::all;
  const auto end_track = [&](bool decoded_nothing) {
    q.install(decoded_nothing);
    // Played frames are set only for the audio case, because a session with audio needs played
    // frames before it counts as ended.
    q.state.frames_played = decoded_nothing ? 0 : 100;
    ASSERT_TRUE(track_has_ended(q.state, true, true));
    advance_after_track_end(q.state);
  };
  end_track(true);
  end_track(true);
  end_track(false);  // audio: the round starts again
  // Trace: 0→1 and 1→2 without audio, then 2→0 with audio, which starts the count again.
  EXPECT_EQ(q.state.current_index, 0u);
  end_track(true);
  end_track(true);
  EXPECT_TRUE(q.state.play_when_ready);
  // Indices 0→1, 1→2 and 2→0 without audio make three in a row, so playback stops on index 0.
  end_track(true);  // the third without audio in a row: stop on the entry after it
  EXPECT_EQ(q.state.current_index, 0u);
  EXPECT_FALSE(q.state.play_when_ready);
  EXPECT_EQ(q.state.pending_path, "/music/t0.flac");

  // Pressing play again tries one more round.
  q.state.play_when_ready = true;
  end_track(true);
  end_track(true);
  EXPECT_TRUE(q.state.play_when_ready);
  end_track(true);
  EXPECT_FALSE(q.state.play_when_ready);
}

TEST(PlaybackState, EndOfTrackOnAnEmptyQueueOnlyStops) {
  // No session is installed, so the only effect is clearing is_playing.
  QueuedState q(0);
  q.state.is_playing = true;
  advance_after_track_end(q.state);
  EXPECT_FALSE(q.state.is_playing);
  EXPECT_FALSE(q.state.pending_path);
}

TEST(RingSlot, HandsOverTheNewestConsumerOnceAndNeverWaits) {
  RingSlot slot;
  EXPECT_FALSE(slot.try_take());
  auto first = make_prebuffer_ring();
  auto second = make_prebuffer_ring();
  // Only the second ring holds 0.25, so popping it proves the later put replaced the earlier one.
  ASSERT_TRUE(second.producer.push(0.25f));
  slot.put(std::move(first.consumer));
  slot.put(std::move(second.consumer));
  auto taken = slot.try_take();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->pop(), 0.25f);
  // A consumer is handed over once; the slot is empty after try_take.
  EXPECT_FALSE(slot.try_take());
  slot.put(std::move(*taken));
  // try_clear reports true here because the slot held a consumer, and it leaves the slot empty.
  EXPECT_TRUE(slot.try_clear());
  EXPECT_FALSE(slot.try_take());
}

struct NameCase {
  const char* path;
  const char* title;
  const char* format;
};

class EntryFromPath : public ::testing::TestWithParam<NameCase> {};

TEST_P(EntryFromPath, TakesTitleAndFormatFromTheFileName) {
  // The title and format come from the file name; duration, sample rate, bit depth and bit rate
  // stay empty until the file is probed.
  const TrackInfo entry = queue_entry_from_path(GetParam().path);
  EXPECT_EQ(entry.path, GetParam().path);
  EXPECT_EQ(entry.title, GetParam().title);
  EXPECT_EQ(entry.format_str, GetParam().format);
  EXPECT_EQ(entry.duration_secs, 0.0);
  EXPECT_EQ(entry.native_sample_rate, 0u);
  EXPECT_FALSE(entry.bit_depth || entry.bit_rate_kbps);
}

// Examples: "a.tar.gz" splits at the last dot, giving "a.tar" and "GZ"; a trailing backslash is
// ignored; "ß" upper-cases to "SS"; a leading dot is part of the title; a trailing dot gives an
// empty format; names with no file part give "Unknown".
INSTANTIATE_TEST_SUITE_P(TrackInfo, EntryFromPath,
                         ::testing::Values(NameCase{"/m/x.Flac", "x", "FLAC"}, NameCase{"/m/.mp3", ".mp3", "AUDIO"},
                                           NameCase{"/m/song.", "song", ""}, NameCase{"a.tar.gz", "a.tar", "GZ"},
                                           NameCase{"C:\\music\\b.wav\\", "b", "WAV"},
                                           NameCase{"/m/straße.fuß", "straße", "FUSS"},
                                           NameCase{"/m/..", "Unknown", "AUDIO"}, NameCase{"/", "Unknown", "AUDIO"},
                                           NameCase{"C:", "Unknown", "AUDIO"}, NameCase{"noext", "noext", "AUDIO"}));

}  // namespace
}  // namespace orvane
