#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "output_callback_rig.h"

namespace orvane::test {
namespace {

// A live chunk of `frames` frames whose every sample carries the chunk's number, small enough
// to pass the clamp.
AudioChunk numbered_chunk(std::size_t frames, int number) {
  return AudioChunk(2 * frames, 0.001f * static_cast<float>(number));
}

bool is_silent(const std::vector<float>& block) {
  for (const float sample : block) {
    if (sample != 0.0f) return false;
  }
  return true;
}

void expect_chunk(const std::vector<float>& block, int number) {
  const float expected = dry(0.001f * static_cast<float>(number));
  for (std::size_t i = 0; i < block.size(); ++i) ASSERT_EQ(block[i], expected) << "sample " << i;
}

class JitterBufferCadence : public ::testing::TestWithParam<std::size_t> {};

TEST_P(JitterBufferCadence, OneChunkPerCallbackOpensAtTheFourthAndStaysThreeBehind) {
  const std::size_t frames = GetParam();
  CallbackRig rig;
  for (int cb = 1; cb <= 12; ++cb) {
    rig.send(numbered_chunk(frames, cb));
    const auto block = rig.run(frames);
    if (cb < 4) {
      EXPECT_TRUE(is_silent(block)) << "callback " << cb;
    } else {
      expect_chunk(block, cb - 3);
    }
  }
  EXPECT_EQ(rig.state->total_blocks, 12u);
}

TEST_P(JitterBufferCadence, UnderrunGoesBackToBufferingUntilFourBlocksWait) {
  const std::size_t frames = GetParam();
  CallbackRig rig;
  for (int cb = 1; cb <= 4; ++cb) {
    rig.send(numbered_chunk(frames, cb));
    rig.run(frames);
  }
  // Three chunks still wait; they play, then the callback runs dry.
  for (int n = 2; n <= 4; ++n) expect_chunk(rig.run(frames), n);
  EXPECT_TRUE(is_silent(rig.run(frames)));
  EXPECT_TRUE(rig.state->buffering);
  for (int n = 10; n < 13; ++n) {
    rig.send(numbered_chunk(frames, n));
    EXPECT_TRUE(is_silent(rig.run(frames)));
  }
  rig.send(numbered_chunk(frames, 13));
  expect_chunk(rig.run(frames), 10);
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, JitterBufferCadence, ::testing::Values(64, 480, 1024, 2048));

TEST(JitterBuffer, BacklogWhilePlayingIsTrimmedToTheNewest32768Samples) {
  CallbackRig rig;
  for (int cb = 1; cb <= 4; ++cb) {
    rig.send(numbered_chunk(480, cb));
    rig.run(480);
  }
  // 40 chunks of 512 frames at once: 40,960 samples, each sample numbered by its place.
  std::size_t place = 0;
  for (int chunk = 0; chunk < 40; ++chunk) {
    AudioChunk samples(1024);
    for (float& sample : samples) sample = 1e-5f * static_cast<float>(place++);
    rig.send(std::move(samples));
  }
  const auto block = rig.run(480);
  EXPECT_EQ(rig.state->pending.size(), 32768u - 960u);
  const std::size_t first_kept = 40960 - 32768;
  for (std::size_t i = 0; i < block.size(); ++i) {
    ASSERT_EQ(block[i], dry(1e-5f * static_cast<float>(first_kept + i))) << "sample " << i;
  }
}

TEST(JitterBuffer, ChunksOfOddFrameCountsOpenWithTheNewestOpeningLevelInOrder) {
  CallbackRig rig;
  std::size_t place = 0;
  std::vector<float> sent;
  const auto send = [&](std::size_t frames) {
    AudioChunk samples(2 * frames);
    for (float& sample : samples) {
      sample = 1e-4f * static_cast<float>(place++);
      sent.push_back(sample);
    }
    rig.send(std::move(samples));
  };
  for (std::size_t frames : {100, 333, 7, 900, 481, 1200}) send(frames);
  // The buffer opens once three runs from one arrival to the next have been seen.
  EXPECT_TRUE(is_silent(rig.run(256)));
  for (std::size_t frames : {3, 5}) {
    send(frames);
    EXPECT_TRUE(is_silent(rig.run(256)));
  }
  send(9);
  // 3,038 frames wait, arriving at every callback; the cushion of two 256-frame blocks and the
  // largest chunk (1,200) is what the buffer keeps.
  const std::size_t first_kept = sent.size() - 2 * (512 + 1200);
  const auto first = rig.run(256);
  const auto second = rig.run(256);
  for (std::size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], dry(sent[first_kept + i]));
  for (std::size_t i = 0; i < second.size(); ++i) ASSERT_EQ(second[i], dry(sent[first_kept + first.size() + i]));
}

// The number of the chunk a block played (numbered_chunk), or 0 for silence.
int played_chunk(const std::vector<float>& block) {
  return static_cast<int>(std::lround(block.front() / dry(0.001f)));
}

// Input that piled up before the output played (a new stream on an idle sink is pulled late)
// opens the buffer with the newest four blocks only, once three runs between arrivals have
// shown the input to come a block a callback, then stays three behind.
class StartUpBacklog : public ::testing::TestWithParam<int> {};

TEST_P(StartUpBacklog, OpensWithTheNewestFourBlocksAndStaysThreeBehind) {
  const int waiting = GetParam();
  CallbackRig rig;
  for (int n = 1; n <= waiting; ++n) rig.send(numbered_chunk(480, n));
  EXPECT_TRUE(is_silent(rig.run(480)));
  for (int n = waiting + 1; n <= waiting + 2; ++n) {
    rig.send(numbered_chunk(480, n));
    EXPECT_TRUE(is_silent(rig.run(480)));
  }
  for (int n = waiting + 3; n <= waiting + 20; ++n) {
    rig.send(numbered_chunk(480, n));
    expect_chunk(rig.run(480), n - 3);
  }
}

INSTANTIATE_TEST_SUITE_P(ChunksWaiting, StartUpBacklog, ::testing::Values(4, 5, 16, 64));

TEST(StartUpBacklog, ReopeningAfterAnUnderrunKeepsTheNewestFourBlocks) {
  CallbackRig rig;
  for (int n = 1; n <= 4; ++n) {
    rig.send(numbered_chunk(480, n));
    rig.run(480);
  }
  for (int n = 2; n <= 4; ++n) expect_chunk(rig.run(480), n);
  EXPECT_TRUE(is_silent(rig.run(480)));
  for (int n = 10; n < 30; ++n) rig.send(numbered_chunk(480, n));
  expect_chunk(rig.run(480), 26);
  expect_chunk(rig.run(480), 27);
}

// Feeds one chunk per callback and `extra` more at the callbacks listed, as an output stall
// leaves them; returns the chunk each callback played.
std::vector<int> play_with_stalls(CallbackRig& rig, int callbacks, const std::vector<std::pair<int, int>>& stalls) {
  std::vector<int> played;
  int next = 1;
  for (int cb = 1; cb <= callbacks; ++cb) {
    for (const auto& [at, extra] : stalls)
      if (at == cb)
        for (int i = 0; i < extra; ++i) rig.send(numbered_chunk(480, next++));
    rig.send(numbered_chunk(480, next++));
    played.push_back(played_chunk(rig.run(480)));
  }
  return played;
}

// Places where the played chunks do not follow one another.
std::vector<std::size_t> cuts_in(const std::vector<int>& played) {
  std::vector<std::size_t> cuts;
  for (std::size_t i = 1; i < played.size(); ++i)
    if (played[i - 1] != 0 && played[i] != played[i - 1] + 1) cuts.push_back(i);
  return cuts;
}

TEST(StandingBacklog, AStallsBacklogIsCutBackToThreeBehindOnce) {
  CallbackRig rig;
  // 480-frame blocks at 48 kHz: 100 callbacks a second.
  const auto played = play_with_stalls(rig, 300, {{150, 30}});
  ASSERT_EQ(cuts_in(played).size(), 1u);
  EXPECT_GT(cuts_in(played).front(), 150u);
  EXPECT_LE(cuts_in(played).front(), 200u) << "the backlog stood for more than half a second";
  // Callback 300 was sent chunk 330: three behind is 327.
  EXPECT_EQ(played.back(), 327);
}

TEST(StandingBacklog, CutsComeAtLeastASecondApart) {
  CallbackRig rig;
  const auto played = play_with_stalls(rig, 500, {{150, 20}, {200, 20}});
  const auto cuts = cuts_in(played);
  ASSERT_EQ(cuts.size(), 2u);
  EXPECT_GE(cuts[1] - cuts[0], 100u);
  EXPECT_EQ(played.back(), 500 + 40 - 3);
}

// Arrival jitter is no backlog: chunks that come in bursts play on without a cut.
class BurstyArrival : public ::testing::TestWithParam<int> {};

TEST_P(BurstyArrival, PlaysEveryChunkAfterOpeningWithoutACut) {
  const int burst = GetParam();
  CallbackRig rig;
  std::vector<int> played;
  int next = 1;
  for (int cb = 1; cb <= 400; ++cb) {
    if (cb % burst == 1 || burst == 1)
      for (int i = 0; i < burst; ++i) rig.send(numbered_chunk(480, next++));
    played.push_back(played_chunk(rig.run(480)));
  }
  std::erase(played, 0);
  EXPECT_TRUE(cuts_in(played).empty());
  // Silent only until three bursts have shown how the input comes.
  EXPECT_GT(played.size(), 380u);
}

INSTANTIATE_TEST_SUITE_P(ChunksPerBurst, BurstyArrival, ::testing::Values(1, 2, 3, 4));

// Every reason for the callback to leave live input aside for a while.
struct SkipCase {
  const char* name;
  void (*hold)(CallbackRig&);
  void (*release)(CallbackRig&);
};

void request_track(CallbackRig& rig) {
  rig.with_playback([](PlaybackState& pb) { pb.pending_path = "/music/next.flac"; });
}
void wait_to_start(CallbackRig& rig) {
  rig.with_playback([](PlaybackState& pb) { pb.play_when_ready = true; });
}
void play_file(CallbackRig& rig) {
  TestTrack track = rig.play_track(48000);
  track.push(constant_frames(48000, 0.25f));
}
void stop_everything(CallbackRig& rig) {
  rig.with_playback([](PlaybackState& pb) {
    pb.pending_path.reset();
    pb.play_when_ready = false;
    pb.is_playing = false;
  });
}

class StaleLiveInput : public ::testing::TestWithParam<SkipCase> {};

// Live input that waited in the channel while the callback played something else (or nothing)
// is old by the time the callback comes back to it: it must start from fresh input, not lag.
TEST_P(StaleLiveInput, LiveInputAfterASkippedStretchStartsFromFreshInput) {
  CallbackRig rig;
  for (int cb = 1; cb <= 6; ++cb) {
    rig.send(numbered_chunk(480, cb));
    rig.run(480);
  }
  GetParam().hold(rig);
  for (int cb = 1; cb <= 5; ++cb) {
    rig.send(numbered_chunk(480, 100 + cb));
    rig.run(480);
  }
  GetParam().release(rig);
  // The first callback back throws away all that waits, then buffering starts afresh.
  for (int n = 200; n < 204; ++n) {
    rig.send(numbered_chunk(480, n));
    EXPECT_TRUE(is_silent(rig.run(480))) << "stale input played at chunk " << n;
  }
  rig.send(numbered_chunk(480, 204));
  expect_chunk(rig.run(480), 201);
}

INSTANTIATE_TEST_SUITE_P(
    SkipReasons, StaleLiveInput,
    ::testing::Values(SkipCase{"track_loading", request_track, stop_everything},
                      SkipCase{"waiting_to_start", wait_to_start, stop_everything},
                      SkipCase{"file_audio", play_file, stop_everything}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StaleLiveInput, LiveInputWaitsInTheChannelWhileATrackLoads) {
  CallbackRig rig;
  request_track(rig);
  for (int cb = 1; cb <= 5; ++cb) {
    rig.send(numbered_chunk(480, cb));
    EXPECT_TRUE(is_silent(rig.run(480)));
  }
  EXPECT_EQ(rig.channel.sender.size(), 5u);
  EXPECT_TRUE(rig.state->file_hold);
}

}  // namespace
}  // namespace orvane::test
