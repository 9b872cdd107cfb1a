/*
 * Drives the output callback on the test thread through CallbackRig and checks what it writes.
 * Live input is scaled by a pre-gain of 0.7079, a non-finite sample becomes zero, and every other
 * sample is clamped to [-1, 1]. A bypassed engine leaves that product exact, while an active one
 * changes it. A busy engine lock or params lock does not stall the callback. A stream whose
 * generation is no longer current writes silence and consumes nothing.
 */
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "output_callback_rig.h"

namespace orvane::test {
namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Plays `samples` as live input: four identical chunks, one a callback as an input stream
// delivers them, open the jitter buffer; returns the fourth callback's block.
std::vector<float> play_live(CallbackRig& rig, const std::vector<float>& samples) {
  // Each run asks for samples.size() / 2 frames, exactly one stereo chunk, so each callback can
  // take only the chunk just sent; 64 samples give runs of 32 frames.
  for (int i = 0; i < 3; ++i) {
    rig.send(samples);
    rig.run(samples.size() / 2);
  }
  rig.send(samples);
  return rig.run(samples.size() / 2);
}

struct GuardCase {
  float in;
  float out;
};

class OutputGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(OutputGuard, PreGainThenNonFiniteAsZeroAndClampToOne) {
  CallbackRig rig;
  const auto block = play_live(rig, std::vector<float>(64, GetParam().in));
  for (const float sample : block) ASSERT_EQ(sample, GetParam().out);
}

// 1.4 * 0.7079 ≈ 0.991 passes unchanged, while 1.5 * 0.7079 ≈ 1.062 is clamped to 1. NaN and both
// infinities come out as zero, not as ±1.
INSTANTIATE_TEST_SUITE_P(Samples, OutputGuard,
                         ::testing::Values(GuardCase{0.5f, 0.5f * 0.7079f}, GuardCase{-0.25f, -0.25f * 0.7079f},
                                           GuardCase{1.4f, 1.4f * 0.7079f}, GuardCase{1.5f, 1.0f},
                                           GuardCase{2.0f, 1.0f}, GuardCase{-3.0f, -1.0f},
                                           GuardCase{nan, 0.0f}, GuardCase{infinity, 0.0f},
                                           GuardCase{-infinity, 0.0f}));

// The rate is set only when the handle holds an engine; the tests that need one assert has_engine
// themselves.
std::shared_ptr<EngineHandle> prepared_engine(std::uint32_t rate) {
  auto handle = make_engine_handle();
  auto access = handle->lock();
  if (access.engine()) orvane_set_sample_rate(access.engine(), rate, 1024);
  return handle;
}

TEST(PreGain, BypassedEngineGivesTheInputTimesThePreGain) {
  auto engine = prepared_engine(48000);
  ASSERT_TRUE(engine->has_engine());
  CallbackRig rig(48000, engine);
  // The rig's snapshot was copied before this line; the first callback refreshes it from the
  // shared params.
  rig.params->params.bypass = true;
  std::vector<float> samples(960);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.9f * std::sin(0.01f * static_cast<float>(i));
  for (int block = 0; block < 3; ++block) {
    const auto out = play_live(rig, samples);
    // Equality is exact: with bypass on, nothing beyond the pre-gain touches the 480 frames of any
    // of the three blocks.
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], samples[i] * 0.7079f) << "sample " << i;
  }
}

TEST(PreGain, ActiveEngineChangesTheBlockAndKeepsItWithinOne) {
  auto engine = prepared_engine(48000);
  ASSERT_TRUE(engine->has_engine());
  CallbackRig rig(48000, engine);
  std::vector<float> samples = sine_frames(480, 440.0, 48000, 1.0f);
  bool changed = false;
  for (int block = 0; block < 20; ++block) {
    const auto out = play_live(rig, samples);
    for (std::size_t i = 0; i < out.size(); ++i) {
      ASSERT_TRUE(std::isfinite(out[i]));
      ASSERT_LE(std::fabs(out[i]), 1.0f);
      // One differing sample in twenty blocks is enough, but finiteness and the bound must hold
      // for every sample.
      changed = changed || out[i] != samples[i] * 0.7079f;
    }
  }
  EXPECT_TRUE(changed);
}

TEST(PreGain, BusyEngineLockPassesTheBlockDryAndClamped) {
  auto engine = prepared_engine(48000);
  CallbackRig rig(48000, engine);
  const std::vector<float> samples = {0.5f, -0.5f, 1.6f, -1.6f, nan, 0.1f};
  // The engine lock stays held on another thread through all four callbacks, so the block is
  // dry(): 1.6 gives 1.6 * 0.7079 ≈ 1.133, clamped to 1, and NaN gives 0.
  HeldLock held([&] { return rig.engine->lock(); });
  const auto out = play_live(rig, samples);
  for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(out[i], dry(samples[i])) << "sample " << i;
}

TEST(PreGain, BusyParamsLockKeepsThePreviousSnapshot) {
  CallbackRig rig;
  rig.params->params.bypass = true;
  rig.run(64);
  EXPECT_TRUE(rig.state->params_snapshot.bypass);
  rig.params->params.bypass = false;
  // With the params mutex held, the second callback cannot refresh its snapshot, so bypass stays
  // true though the shared value is now false.
  HeldLock held(rig.params->mutex);
  rig.run(64);
  EXPECT_TRUE(rig.state->params_snapshot.bypass);
}

TEST(StaleStream, ReplacedStreamOutputsSilenceWhateverIsQueued) {
  CallbackRig rig;
  TestTrack track = rig.play_track(48000);
  track.push(constant_frames(4800, 0.5f));
  for (int i = 0; i < 8; ++i) rig.send(AudioChunk(960, 0.5f));
  // Bumping the global generation makes the rig's stream stale without replacing it. Its callbacks
  // then leave the ring and the eight chunks untouched, yet still count themselves in cb_count.
  AUDIO_GENERATION.fetch_add(1);
  for (int cb = 0; cb < 5; ++cb) {
    for (const float sample : rig.run(480)) ASSERT_EQ(sample, 0.0f);
  }
  EXPECT_EQ(rig.frames_played(), 0u);
  EXPECT_EQ(rig.channel.sender.size(), 8u);
  EXPECT_EQ(rig.state->cb_count, 5u);
}

TEST(OddBuffer, LastSampleWithoutAFrameIsZero) {
  CallbackRig rig;
  // Seven samples are three stereo frames plus a lone seventh. The lone sample is zeroed too, not
  // left as 3.0.
  std::vector<float> buffer(7, 3.0f);
  on_output_data(*rig.state, buffer);
  for (const float sample : buffer) EXPECT_EQ(sample, 0.0f);
}

}  // namespace
}  // namespace orvane::test
