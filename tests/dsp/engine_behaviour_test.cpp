// What the engine does to audio and meters, block by block.

#include <gtest/gtest.h>

#include <cmath>

#include "dsp/dsp_engine.h"
#include "reference_chain.h"
#include "test_signals.h"

namespace orvane::dsp::testing {
namespace {

// Each test is written as !(… <= bound), so NaN, which fails every comparison, also returns false.
// Only s.left's length is walked, so right must be at least as long.
bool all_finite_and_within(const Stereo& s, float bound) {
  for (std::size_t i = 0; i < s.left.size(); ++i) {
    if (!(std::fabs(s.left[i]) <= bound && std::fabs(s.right[i]) <= bound)) return false;
  }
  return true;
}

TEST(EngineInterface, FreshEngineReportsNoClipAndNoLevel) {
  // No sample rate has been set yet, and the meters must still read zero. orvane_destroy must also
  // accept a null engine.
  EnginePtr e(orvane_create());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(orvane_get_clip(e.get()), 0);
  EXPECT_EQ(orvane_get_vbass_level(e.get()), 0.0f);
  orvane_destroy(nullptr);
}

TEST(EngineInterface, AnyNonZeroFlagIsTrue) {
  EnginePtr e(orvane_create());
  // The flag is passed in three parameter positions. The values 2, -1 and 1 must all set bypass,
  // v_bass_on and mid_comp_on, and 0 must clear them.
  for (std::int32_t flag : {2, -1, 1}) {
    orvane_set_params(e.get(), 22.5f, 0.6f, 0.5f, 0.0f, 0, flag, 1, flag, 80.0f, 0.35f, flag, 0.0f);
    EXPECT_TRUE(e->param_block.bypass && e->param_block.v_bass_on && e->param_block.mid_comp_on);
  }
  orvane_set_params(e.get(), 22.5f, 0.6f, 0.5f, 0.0f, 0, 0, 1, 0, 80.0f, 0.35f, 0, 0.0f);
  EXPECT_FALSE(e->param_block.bypass || e->param_block.v_bass_on || e->param_block.mid_comp_on);
}

// set_params alone must not touch the meters. The sub-bass level changes only when a block is
// processed.
TEST(EngineInterface, ParametersTakeEffectOnlyAtTheNextBlock) {
  EngineParams p;
  p.v_bass_on = 1;
  auto e = prepared_engine(48000.0, p);
  Stereo s = noise(480, 0.3f);
  process_in_blocks(e.get(), p, s, 480);
  const float level = orvane_get_vbass_level(e.get());
  ASSERT_GT(level, 0.0f);
  p.v_bass_on = 0;
  set_params(e.get(), p);
  EXPECT_EQ(orvane_get_vbass_level(e.get()), level);
}

// Re-preparing at the same rate must clear the clip hold, the sub-bass meter and the delay glide.
// After that, with sub-bass off, the reused engine must produce output bit-identical to a fresh
// one.
TEST(EngineInterface, PreparingAgainAtTheSameRateStartsAfresh) {
  EngineParams p;
  p.v_bass_on = 1;
  auto fresh = prepared_engine(48000.0, p);
  auto used = prepared_engine(48000.0, p);
  Stereo warmup = noise(4800, 2.0f, 3);
  process_in_blocks(used.get(), p, warmup, 480);
  ASSERT_EQ(orvane_get_clip(used.get()), 1);
  orvane_set_sample_rate(used.get(), 48000.0, 1024);
  EXPECT_EQ(orvane_get_clip(used.get()), 0);
  EXPECT_EQ(orvane_get_vbass_level(used.get()), 0.0f);
  EXPECT_EQ(used->delay_ramp.current, 0.0f);

  // Only the sub-bass shelves keep their state words, so compare with it off.
  p.v_bass_on = 0;
  Stereo a = noise(2048, 0.3f), b = a;
  process_in_blocks(fresh.get(), p, a, 256);
  process_in_blocks(used.get(), p, b, 256);
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(a.right, b.right);
}

// With both an empty hint (0) and a huge one, the output must be bit-identical to the prepared
// engine's. A block length of 333 also leaves a short final block from 4096 frames.
TEST(EngineInterface, BlockHintChangesNothing) {
  Stereo reference = noise(4096, 0.5f);
  process_in_blocks(prepared_engine(48000.0).get(), all_features_on(), reference, 333);
  for (std::int32_t hint : {0, 100000}) {
    EnginePtr e(orvane_create());
    set_params(e.get(), all_features_on());
    orvane_set_sample_rate(e.get(), 48000.0, hint);
    Stereo s = noise(4096, 0.5f);
    process_in_blocks(e.get(), all_features_on(), s, 333);
    EXPECT_EQ(s.left, reference.left) << hint;
  }
}

TEST(EngineBlocks, BypassLeavesAudioAndMetersUntouched) {
  EngineParams p = all_features_on();
  auto e = prepared_engine(48000.0, p);
  Stereo hot = noise(960, 3.0f);
  process_in_blocks(e.get(), p, hot, 480);
  const float level = orvane_get_vbass_level(e.get());
  ASSERT_EQ(orvane_get_clip(e.get()), 1);

  // The bypassed run lasts 480·120 = 57600 frames, well past the 24000-frame hold at 48 kHz. The
  // clip still reads 1, so bypass freezes the hold and the meter as well as the audio.
  p.bypass = 1;
  const Stereo input = noise(480 * 120, 3.0f, 11);
  Stereo s = input;
  process_in_blocks(e.get(), p, s, 480);
  EXPECT_EQ(s.left, input.left);
  EXPECT_EQ(s.right, input.right);
  EXPECT_EQ(orvane_get_clip(e.get()), 1);
  EXPECT_EQ(orvane_get_vbass_level(e.get()), level);
}

TEST(EngineBlocks, ClipIsHeldForHalfASecondOfBlocks) {
  auto e = prepared_engine(48000.0);
  const EngineParams p;
  std::vector<float> left(480, 0.0f), right(480, 0.0f);
  // After the 4.0 sample, clip_hold is 24000, which is 48000/2. Each 480-frame block uses up part
  // of it. After 49 blocks 480 frames remain, so the clip still reads 1, and the 50th block brings
  // it to 0.
  left[100] = 1.0f;  // exactly 1.0 does not count
  set_params(e.get(), p);
  orvane_process(e.get(), left.data(), right.data(), 480);
  EXPECT_EQ(orvane_get_clip(e.get()), 0);

  std::fill(left.begin(), left.end(), 0.0f);
  left[200] = 4.0f;
  orvane_process(e.get(), left.data(), right.data(), 480);
  EXPECT_EQ(e->clip_hold, 24000);
  for (int block = 1; block <= 50; ++block) {
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    orvane_process(e.get(), left.data(), right.data(), 480);
    EXPECT_EQ(orvane_get_clip(e.get()), block < 50 ? 1 : 0) << block;
  }
}

TEST(EngineBlocks, ClipHoldIsHalfTheRate) {
  auto e = prepared_engine(44100.0);
  std::vector<float> left(64, 3.0f), right(64, 3.0f);
  orvane_process(e.get(), left.data(), right.data(), 64);
  // 44100 / 2 = 22050 frames, which shows the hold is set from the rate, not from a fixed count.
  EXPECT_EQ(e->clip_hold, 22050);
}

// With a weight of 0 the sub-bass shelf is the identity, so the block peak is the largest
// output magnitude; the chain is linear below the knee, so scaling the input sets it.
TEST(EngineBlocks, SubBassMeterRisesAndFallsPerBlock) {
  EngineParams p;
  p.v_bass_on = 1;
  p.v_bass_weight = 0.0f;
  // The first engine only measures the output peak of this probe. Scaling the same noise by
  // 0.2/peak then makes the second engine's output peak 0.2, because the chain is linear there.
  const Stereo probe_in = noise(480, 0.1f);
  Stereo probe = probe_in;
  process_in_blocks(prepared_engine(48000.0, p).get(), p, probe, 480);
  float peak = 0.0f;
  for (std::size_t i = 0; i < 480; ++i) peak = std::max({peak, std::fabs(probe.left[i]), std::fabs(probe.right[i])});

  auto e = prepared_engine(48000.0, p);
  Stereo s = probe_in;
  for (std::size_t i = 0; i < 480; ++i) {
    s.left[i] *= 0.2f / peak;
    s.right[i] *= 0.2f / peak;
  }
  process_in_blocks(e.get(), p, s, 480);
  EXPECT_NEAR(orvane_get_vbass_level(e.get()), 0.175f, 1e-4f);

  // With sub-bass off, each block only lets the meter decay, multiplying it by 0.95 per block
  // whatever the audio.
  p.v_bass_on = 0;
  float level = orvane_get_vbass_level(e.get());
  for (int block = 0; block < 5; ++block) {
    Stereo quiet = noise(480, 0.1f, block);
    process_in_blocks(e.get(), p, quiet, 480);
    EXPECT_NEAR(orvane_get_vbass_level(e.get()), level * 0.95f, 1e-6f);
    level = orvane_get_vbass_level(e.get());
  }
}

TEST(EngineBlocks, EmptyBlockKeepsClipHoldAndLetsTheMeterFall) {
  EngineParams p;
  p.v_bass_on = 1;
  auto e = prepared_engine(48000.0, p);
  Stereo hot = noise(480, 3.0f);
  process_in_blocks(e.get(), p, hot, 480);
  const auto hold = e->clip_hold;
  const float level = orvane_get_vbass_level(e.get());
  p.v_bass_on = 0;
  p.expansion = 0.9f;
  set_params(e.get(), p);
  // A zero-length block with null buffers must leave the clip hold alone. It still applies one
  // 0.95 decay to the meter and takes up the new parameters.
  orvane_process(e.get(), nullptr, nullptr, 0);
  EXPECT_EQ(e->clip_hold, hold);
  EXPECT_NEAR(orvane_get_vbass_level(e.get()), level * 0.95f, 1e-6f);
  EXPECT_EQ(e->last_expansion, 0.9f);  // the designs still follow the parameters
}

TEST(EngineProperties, OutputStaysWithinTheCeiling) {
  for (const EngineParams& p : {EngineParams{}, all_features_on()}) {
    auto e = prepared_engine(48000.0, p);
    // An amplitude of 20 drives the soft clipper hard. The bound of 0.9886 is that clipper's
    // ceiling.
    Stereo s = noise(9600, 20.0f);
    process_in_blocks(e.get(), p, s, 480);
    EXPECT_TRUE(all_finite_and_within(s, 0.9886f));
  }
}

TEST(EngineProperties, StableAtEveryRateAndBlockLength) {
  // The rates run from 8 kHz to 192 kHz. The block lengths include 1 and 37, which do not divide
  // 8192, so short final blocks are exercised.
  for (double rate : {8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
    for (std::size_t block : {1u, 37u, 480u, 4096u}) {
      const EngineParams p = all_features_on();
      auto e = prepared_engine(rate, p);
      Stereo s = noise(8192, 0.5f);
      process_in_blocks(e.get(), p, s, block);
      // Decay: a stable chain fades to nothing after the noise stops.
      Stereo tail{std::vector<float>(static_cast<std::size_t>(rate)), std::vector<float>(static_cast<std::size_t>(rate))};
      process_in_blocks(e.get(), p, tail, block);
      EXPECT_TRUE(all_finite_and_within(s, 0.9886f)) << rate << " Hz, block " << block;
      EXPECT_LT(std::fabs(tail.left.back()) + std::fabs(tail.right.back()), 1e-3f)
          << rate << " Hz, block " << block;
    }
  }
}

// The chunked two-lane chain against the plain per-sample one, with parameters moving.
TEST(EngineProperties, MatchesTheStraightforwardChain) {
  EngineParams start = all_features_on();
  for (std::size_t block : {1u, 64u, 480u, 1000u}) {
    auto fast = prepared_engine(48000.0, start);
    auto plain = prepared_engine(48000.0, start);
    Stereo a = noise(24000, 1.2f), b = a;
    EngineParams p = start;
    // Every block changes the parameters. The angle cycles through 10 to 45 every 36 blocks,
    // expansion toggles every 7 blocks and mode toggles every 20. Both engines receive identical
    // parameters before each block.
    for (std::size_t at = 0, n = 0; at < a.left.size(); at += block, ++n) {
      p.angle = 10.0f + static_cast<float>(n % 36);
      p.expansion = (n / 7) % 2 ? 0.2f : 0.9f;
      p.mode = (n / 20) % 2;
      // The length is clamped to what is left of the buffer, in case the block does not divide
      // 24000.
      const auto len = static_cast<std::int32_t>(std::min(block, a.left.size() - at));
      set_params(fast.get(), p);
      set_params(plain.get(), p);
      orvane_process(fast.get(), a.left.data() + at, a.right.data() + at, len);
      reference_process(*plain, b.left.data() + at, b.right.data() + at, len);
    }
    for (std::size_t i = 0; i < a.left.size(); ++i) {
      // ASSERT stops at the first frame that is off by more than 1e-4, so a mismatch reports a
      // single frame and does not flood the log.
      ASSERT_NEAR(a.left[i], b.left[i], 1e-4f) << "block " << block << " frame " << i;
      ASSERT_NEAR(a.right[i], b.right[i], 1e-4f) << "block " << block << " frame " << i;
    }
  }
}

}  // namespace
}  // namespace orvane::dsp::testing
