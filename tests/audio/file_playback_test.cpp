#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output_callback_rig.h"

namespace orvane::test {
namespace {

// Plays blocks of `frames` until the track has ended (the transport stopped or moved on) or
// `limit` blocks have run; returns everything written.
std::vector<float> play_to_end(CallbackRig& rig, std::size_t frames, int limit = 10000) {
  std::vector<float> out;
  for (int block = 0; block < limit; ++block) {
    const auto written = rig.run(frames);
    out.insert(out.end(), written.begin(), written.end());
    bool ended = false;
    rig.with_playback([&](PlaybackState& pb) { ended = !pb.is_playing || pb.pending_path.has_value(); });
    if (ended) break;
  }
  return out;
}

// Frames up to and including the last one that is not exactly silent.
std::size_t sounding_frames(const std::vector<float>& interleaved) {
  for (std::size_t frame = interleaved.size() / 2; frame > 0; --frame) {
    if (interleaved[2 * frame - 2] != 0.0f || interleaved[2 * frame - 1] != 0.0f) return frame;
  }
  return 0;
}

// The frequency of the left channel from its rising zero crossings, interpolated between
// samples, over frames [from, to).
double measured_frequency(const std::vector<float>& interleaved, std::size_t from, std::size_t to, std::uint32_t rate) {
  double first = -1.0;
  double last = -1.0;
  int crossings = 0;
  for (std::size_t i = from + 1; i < to; ++i) {
    const float before = interleaved[2 * (i - 1)];
    const float now = interleaved[2 * i];
    if (before < 0.0f && now >= 0.0f) {
      const double at = static_cast<double>(i - 1) + before / (before - now);
      if (first < 0.0) first = at;
      last = at;
      ++crossings;
    }
  }
  return (crossings - 1) * static_cast<double>(rate) / (last - first);
}

struct RateCase {
  std::uint32_t file_rate;
  std::uint32_t device_rate;
  std::size_t block_frames;
};

std::string rate_case_name(const ::testing::TestParamInfo<RateCase>& info) {
  return std::to_string(info.param.file_rate) + "_on_" + std::to_string(info.param.device_rate) + "_blocks_" +
         std::to_string(info.param.block_frames);
}

class FileRates : public ::testing::TestWithParam<RateCase> {};

// The whole track sounds at its own pitch and lasts as long at the device rate as the file
// does at its own: nothing cut at the end, nothing padded inside.
TEST_P(FileRates, TrackPlaysAtItsPitchWithTheRightFrameCount) {
  const RateCase c = GetParam();
  CallbackRig rig(c.device_rate);
  TestTrack track = rig.play_track(c.file_rate);
  const std::size_t file_frames = c.file_rate / 2 + 777;  // half a second and a partial chunk
  track.push(sine_frames(file_frames, 1000.0, c.file_rate, 0.5f));
  track.finish();

  const auto out = play_to_end(rig, c.block_frames);
  const std::size_t expected_frames =
      (static_cast<std::uint64_t>(file_frames) * c.device_rate + c.file_rate - 1) / c.file_rate;
  EXPECT_NEAR(static_cast<double>(sounding_frames(out)), static_cast<double>(expected_frames), 1.0);
  const std::size_t steady_from = c.device_rate / 10;
  EXPECT_NEAR(measured_frequency(out, steady_from, expected_frames - 200, c.device_rate), 1000.0, 0.5);
  bool stopped = false;
  rig.with_playback([&](PlaybackState& pb) { stopped = !pb.is_playing && pb.pending_path.has_value(); });
  EXPECT_TRUE(stopped);
}

INSTANTIATE_TEST_SUITE_P(Rates, FileRates,
                         ::testing::Values(RateCase{48000, 48000, 480}, RateCase{48000, 48000, 1000},
                                           RateCase{44100, 48000, 480}, RateCase{44100, 48000, 256},
                                           RateCase{44100, 48000, 4096}, RateCase{48000, 44100, 441},
                                           RateCase{44100, 192000, 1024}, RateCase{96000, 48000, 512}),
                         rate_case_name);

TEST(FileStep, ConverterLineOnlyWhenTheRateChanges) {
  CallbackRig rig(48000);
  TestTrack first = rig.play_track(44100);
  first.push(constant_frames(4096, 0.5f));
  testing::internal::CaptureStderr();
  rig.run(480);
  const std::string first_lines = testing::internal::GetCapturedStderr();
  EXPECT_NE(first_lines.find("[ORVANE] SRC init: 44100→48000 Hz ratio=1.0884\n"), std::string::npos) << first_lines;
  ASSERT_TRUE(rig.state->resampler.has_value());
  TestTrack second = rig.play_track(44100);
  second.push(constant_frames(4096, 0.5f));
  testing::internal::CaptureStderr();
  rig.run(480);
  const std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_EQ(lines.find("SRC init"), std::string::npos) << lines;
  EXPECT_TRUE(rig.state->resampler.has_value());
}

// The ratio is written from its 64-bit value: 44100 / 16000 is 2.75625 and a little more,
// which rounds up, while its 32-bit float lies below 2.75625 and would round down.
TEST(FileStep, ConverterLineWritesTheRatioOfTheRatesInDoublePrecision) {
  CallbackRig rig(44100);
  TestTrack track = rig.play_track(16000);
  track.push(constant_frames(4096, 0.5f));
  testing::internal::CaptureStderr();
  rig.run(441);
  const std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_NE(lines.find("[ORVANE] SRC init: 16000→44100 Hz ratio=2.7563\n"), std::string::npos) << lines;
}

class StreamReplacedMidTrack : public ::testing::TestWithParam<std::uint32_t> {};

// A new output stream (another device chosen, or the default device changed) while a track
// plays takes over the track's ring where the old stream left it, and the track plays on at
// its pitch to its end.
TEST_P(StreamReplacedMidTrack, TrackPlaysOnThroughTheNewStream) {
  const std::uint32_t file_rate = GetParam();
  CallbackRig rig(48000);
  TestTrack track = rig.play_track(file_rate);
  track.push(sine_frames(file_rate, 1000.0, file_rate, 0.5f));
  track.finish();
  for (int block = 0; block < 20; ++block) rig.run(480);
  const std::uint64_t before = rig.frames_played();
  ASSERT_GT(before, 0u);

  rig.replace_stream();
  std::vector<float> out;
  for (int block = 0; block < 40; ++block) {
    const auto written = rig.run(480);
    out.insert(out.end(), written.begin(), written.end());
  }
  EXPECT_GT(rig.frames_played(), before + 40 * 480 * file_rate / 48000 - 1024);
  EXPECT_NEAR(measured_frequency(out, 480, out.size() / 2, 48000), 1000.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P(FileRates, StreamReplacedMidTrack, ::testing::Values(48000u, 44100u));

class NewStreamBeforeTheRingIsFree : public ::testing::TestWithParam<std::uint32_t> {};

// In the last seconds of a track the decode is done and the rest waits in the ring. A new
// stream that cannot take the ring yet, because the stream before it still holds it, has not
// found the track's end: it tries again every block, and once the ring is handed over the
// track plays out to its last frame before the queue moves on.
TEST_P(NewStreamBeforeTheRingIsFree, TrackPlaysOutOnceTheRingIsHandedOver) {
  const std::uint32_t file_rate = GetParam();
  CallbackRig rig(48000);
  TestTrack track = rig.play_track(file_rate, 2);
  const std::size_t file_frames = file_rate;
  track.push(constant_frames(file_frames, 0.5f));
  track.finish();
  for (int block = 0; block < 20; ++block) rig.run(480);
  const std::uint64_t played = rig.frames_played();
  ASSERT_GT(played, 0u);

  auto still_holding_the_ring = rig.start_stream_beside_running();
  for (int block = 0; block < 3; ++block) rig.run(480);
  rig.with_playback([&](PlaybackState& pb) {
    EXPECT_TRUE(pb.is_playing);
    EXPECT_FALSE(pb.pending_path.has_value());
    EXPECT_EQ(pb.current_index, 0u);
    EXPECT_EQ(pb.frames_played, played);
  });

  still_holding_the_ring.reset();  // that stream ends and leaves the ring in the slot
  const auto out = play_to_end(rig, 480);
  const std::uint64_t left = file_frames - played;
  EXPECT_NEAR(static_cast<double>(sounding_frames(out)), static_cast<double>((left * 48000 + file_rate - 1) / file_rate),
              1.0);
  rig.with_playback([&](PlaybackState& pb) {
    ASSERT_TRUE(pb.pending_path.has_value());
    EXPECT_EQ(pb.current_index, 1u);
  });
}

INSTANTIATE_TEST_SUITE_P(FileRates, NewStreamBeforeTheRingIsFree, ::testing::Values(48000u, 44100u));

TEST(FileStep, EqualRatesBuildNoConverter) {
  CallbackRig rig(48000);
  TestTrack track = rig.play_track(48000);
  track.push(constant_frames(4096, 0.5f));
  testing::internal::CaptureStderr();
  rig.run(480);
  const std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(rig.state->resampler.has_value());
  EXPECT_NE(lines.find("[ORVANE] playback fast-path (ring): decoded_sr=48000 == out_sr=48000 frames_needed=480 avail=4096"),
            std::string::npos)
      << lines;
}

// At the end of a track the block's missing part is silence, not the previous block again.
TEST(FileStep, LastPartialBlockOfAnEqualRateTrackEndsInSilence) {
  CallbackRig rig(48000);
  TestTrack track = rig.play_track(48000);
  track.push(constant_frames(2400 + 2400 + 100, 0.5f));  // through the fade, then 100 frames
  track.finish();
  for (int i = 0; i < 10; ++i) rig.run(480);
  const auto last = rig.run(480);
  for (std::size_t frame = 0; frame < 480; ++frame) {
    ASSERT_EQ(last[2 * frame], frame < 100 ? dry(0.5f) : 0.0f) << "frame " << frame;
  }
  EXPECT_EQ(rig.frames_played(), 0u);  // ended: the entry is loaded again
}

// While the decode runs, a ring that runs dry fills the block from the previous one.
TEST(FileStep, RingRunningDryMidTrackRepeatsThePreviousBlock) {
  CallbackRig rig(48000);
  TestTrack track = rig.play_track(48000);
  std::vector<float> ramp(2 * 2600);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = 0.3f + 1e-5f * static_cast<float>(i / 2);
  track.push(ramp);
  for (int i = 0; i < 5; ++i) rig.run(480);  // 2,400 frames: the fade is over
  const auto previous = rig.state->last_block;
  const auto block = rig.run(480);            // 200 frames left
  for (std::size_t i = 0; i < 400; ++i) ASSERT_EQ(block[i], dry(ramp[2 * 2400 + i]));
  for (std::size_t i = 400; i < block.size(); ++i) ASSERT_EQ(block[i], dry(previous[i])) << "sample " << i;
  EXPECT_EQ(rig.frames_played(), 2600u);
}

// A partial converter chunk while the decode still runs would put silence into the music:
// the converter waits for a whole chunk and the block repeats the previous one meanwhile.
TEST(FileStep, ConverterWaitsForAWholeChunkWhileTheDecodeRuns) {
  CallbackRig rig(48000);
  TestTrack track = rig.play_track(44100);
  track.push(sine_frames(1500, 1000.0, 44100, 0.5f));
  for (int i = 0; i < 6; ++i) rig.run(480);
  EXPECT_EQ(rig.frames_played(), 1024u);
  EXPECT_TRUE(rig.state->src_fifo.empty());
  bool playing = false;
  rig.with_playback([&](PlaybackState& pb) { playing = pb.is_playing && !pb.pending_path; });
  EXPECT_TRUE(playing);

  track.finish();
  play_to_end(rig, 480);
  bool ended = false;
  rig.with_playback([&](PlaybackState& pb) { ended = pb.pending_path.has_value(); });
  EXPECT_TRUE(ended);
}

TEST(FileStep, RepeatedTrackStartsKeepWaitingForTheRing) {
  CallbackRig rig(48000);
  TestTrack track = rig.play_track(48000);
  for (int i = 0; i < 3; ++i) {
    const auto block = rig.run(480);
    for (const float sample : block) ASSERT_EQ(sample, 0.0f);
  }
  EXPECT_EQ(rig.state->file_cb, 0u);
  track.push(constant_frames(960, 0.5f));
  rig.run(480);
  rig.run(480);
  EXPECT_EQ(rig.state->file_cb, 1u);
}

// A playback lock busy for long would repeat the last block into a buzz: it stands in once.
TEST(FileStep, LongBusyPlaybackLockRepeatsTheLastBlockOnceThenSilence) {
  CallbackRig rig(48000);
  TestTrack track = rig.play_track(48000);
  track.push(constant_frames(48000, 0.5f));
  for (int i = 0; i < 6; ++i) rig.run(480);
  const auto last = rig.run(480);
  HeldLock held(rig.playback->mutex);
  EXPECT_EQ(rig.run(480), last);
  for (int i = 0; i < 3; ++i) {
    for (const float sample : rig.run(480)) ASSERT_EQ(sample, 0.0f);
  }
  EXPECT_EQ(rig.state->pb_lock_fails, 4u);
}

TEST(FileStep, BusyPlaybackLockDuringLiveInputKeepsPlayingLiveInput) {
  CallbackRig rig(48000);
  HeldLock held(rig.playback->mutex);
  for (int i = 0; i < 3; ++i) {
    rig.send(AudioChunk(960, 0.25f));
    rig.run(480);
  }
  rig.send(AudioChunk(960, 0.25f));
  const auto block = rig.run(480);
  for (const float sample : block) ASSERT_EQ(sample, dry(0.25f));
}

class GateAndFade : public ::testing::TestWithParam<std::size_t> {};

// Leading near-silence becomes true silence; the fade-in starts at the first block that
// reaches 0.001 and raises the gain by 1/2400 a frame at 48 kHz.
TEST_P(GateAndFade, QuietLeadInIsSilencedAndTheFadeStartsAtTheFirstLoudBlock) {
  const std::size_t frames = GetParam();
  CallbackRig rig(48000);
  TestTrack track = rig.play_track(48000);
  track.push(constant_frames(3 * frames, 0.0009f));
  track.push(constant_frames(6000, 0.5f));
  for (int i = 0; i < 3; ++i) {
    for (const float sample : rig.run(frames)) ASSERT_EQ(sample, 0.0f);
    EXPECT_TRUE(rig.state->gate);
  }
  std::size_t faded = 0;
  while (faded < 3000) {
    const auto block = rig.run(frames);
    EXPECT_FALSE(rig.state->gate);
    for (std::size_t i = 0; i < frames; ++i, ++faded) {
      const float gain = faded < 2400 ? static_cast<float>(faded) / 2400.0f : 1.0f;
      ASSERT_EQ(block[2 * i], dry(0.5f * gain)) << "frame " << faded;
      ASSERT_EQ(block[2 * i + 1], dry(0.5f * gain)) << "frame " << faded;
    }
    EXPECT_EQ(rig.state->fade_rem, faded < 2400 ? 2400 - faded : 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, GateAndFade, ::testing::Values(480, 256, 1000, 3000));

struct LoopCase {
  const char* name;
  LoopMode mode;
  std::size_t entries;
  std::size_t index;
  std::size_t next_index;
  bool plays_on;
};

class EndOfTrack : public ::testing::TestWithParam<LoopCase> {};

TEST_P(EndOfTrack, LoopModeDecidesWhatComesNext) {
  const LoopCase c = GetParam();
  CallbackRig rig(48000);
  TestTrack track = rig.play_track(48000, c.entries, c.index, c.mode);
  track.push(constant_frames(300, 0.5f));
  track.finish();
  rig.run(480);
  rig.with_playback([&](PlaybackState& pb) {
    EXPECT_EQ(pb.current_index, c.next_index);
    EXPECT_EQ(pb.play_when_ready, c.plays_on);
    EXPECT_FALSE(pb.is_playing);
    EXPECT_FALSE(pb.session.has_value());
    EXPECT_EQ(pb.frames_played, 0u);
    ASSERT_TRUE(pb.pending_path.has_value());
    EXPECT_EQ(*pb.pending_path, (*pb.queue)[c.next_index].path);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Modes, EndOfTrack,
    ::testing::Values(LoopCase{"none_goes_on", LoopMode::none, 3, 0, 1, true},
                      LoopCase{"none_stops_at_the_last", LoopMode::none, 3, 2, 2, false},
                      LoopCase{"all_goes_on", LoopMode::all, 3, 1, 2, true},
                      LoopCase{"all_wraps_to_the_first", LoopMode::all, 3, 2, 0, true},
                      LoopCase{"all_with_one_entry", LoopMode::all, 1, 0, 0, true},
                      LoopCase{"one_repeats", LoopMode::one, 3, 1, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EndOfTrack, RingEmptyButDecodeRunningIsNoEnd) {
  CallbackRig rig(48000);
  TestTrack track = rig.play_track(48000, 2);
  track.push(constant_frames(300, 0.5f));
  for (int i = 0; i < 3; ++i) rig.run(480);
  rig.with_playback([](PlaybackState& pb) {
    EXPECT_TRUE(pb.is_playing);
    EXPECT_EQ(pb.current_index, 0u);
  });
}

// The first 120 blocks of every track write the three file lines; no more.
TEST(FileLines, FirstHundredTwentyBlocksOfATrack) {
  CallbackRig rig(48000);
  TestTrack track = rig.play_track(48000);
  track.push(constant_frames(130 * 64, 0.5f));
  testing::internal::CaptureStderr();
  for (int i = 0; i < 125; ++i) rig.run(64);
  const std::string lines = testing::internal::GetCapturedStderr();
  auto count = [&](const std::string& needle) {
    std::size_t found = 0;
    for (std::size_t at = lines.find(needle); at != std::string::npos; at = lines.find(needle, at + 1)) ++found;
    return found;
  };
  EXPECT_EQ(count(" peak_pre_fade="), 120u);
  EXPECT_EQ(count(" peak_post_fade="), 120u);
  EXPECT_EQ(count(" peak_post_eng="), 120u);
  EXPECT_NE(lines.find("[ORVANE] FILE-CB#119 pos=7680 avail="), std::string::npos);
  EXPECT_NE(lines.find("[ORVANE] FILE-CB#0 pos=64 avail=8320 fn=64 sr=48000→48000 path=FAST/RING staged=0 "
                       "peak_pre_fade=0.50000"),
            std::string::npos)
      << lines.substr(0, 2000);
  EXPECT_NE(lines.find("[ORVANE] track-start: ring=true decoded_sr=48000"), std::string::npos);
}

}  // namespace
}  // namespace orvane::test
