// Faults found in the engine, each pinned by the case that showed it.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/dsp_engine.h"
#include "test_signals.h"

namespace orvane::dsp::testing {
namespace {

// Used to plant infinite and NaN values in samples and parameters.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Walks the length of left only and expects right to be at least as long.
bool all_finite(const Stereo& s) {
  for (std::size_t i = 0; i < s.left.size(); ++i) {
    if (!std::isfinite(s.left[i]) || !std::isfinite(s.right[i])) return false;
  }
  return true;
}

// Checks that |a2| is below 1 and |a1| is below 1 + a2. For example, a1 = −1.8 and a2 = 0.81 pass
// (1.8 < 1.81), while a1 = −1.9 with the same a2 fails.
bool poles_inside_unit_circle(const Biquad& q) {
  return std::fabs(q.a2) < 1.0f && std::fabs(q.a1) < 1.0f + q.a2;
}

TEST(EngineRegression, FixedLowPassesStayBelowNyquistAtLowRates) {
  // At these rates Nyquist lies between 4000 and 11025 Hz.
  for (double rate : {8000.0, 11025.0, 16000.0, 22050.0}) {
    const EngineParams p = all_features_on();
    auto e = prepared_engine(rate, p);
    // One second of half-scale noise at each rate.
    Stereo s = noise(static_cast<std::size_t>(rate), 0.5f);
    process_in_blocks(e.get(), p, s, 256);
    for (const Biquad* q : {&e->cancel_lp10k_to_left, &e->cancel_lp6k_to_left, &e->mid_lp,
                            &e->clarity_shelf_l, &e->mid_peak_l}) {
      EXPECT_TRUE(poles_inside_unit_circle(*q)) << rate;
    }
    EXPECT_TRUE(all_finite(s)) << rate;
    // A stable section fed noise of peak 0.5 keeps a small state; 10 is a loose bound that still
    // catches runaway growth.
    EXPECT_LT(std::fabs(e->cancel_lp10k_to_left.s1), 10.0f) << rate;
  }
}

// The engine is never given a rate. Even noise with a peak of 2.0 comes out bit for bit, and no
// clip is counted.
TEST(EngineRegression, ProcessBeforeAnySampleRatePassesTheBlockThrough) {
  EnginePtr e(orvane_create());
  const Stereo input = noise(512, 2.0f);
  Stereo s = input;
  process_in_blocks(e.get(), all_features_on(), s, 128);
  EXPECT_EQ(s.left, input.left);
  EXPECT_EQ(s.right, input.right);
  EXPECT_EQ(orvane_get_clip(e.get()), 0);
}

TEST(EngineRegression, UnusableSampleRateLeavesThePassThroughState) {
  // The engine is prepared at 48 kHz first. After any of these rates it passes the input through
  // unchanged, so the earlier preparation is not kept.
  for (double rate : {0.0, -48000.0, std::nan(""), HUGE_VAL, 1e12}) {
    auto e = prepared_engine(48000.0);
    orvane_set_sample_rate(e.get(), rate, 1024);
    const Stereo input = noise(480, 2.0f);
    Stereo s = input;
    process_in_blocks(e.get(), all_features_on(), s, 480);
    EXPECT_EQ(s.left, input.left) << rate;
    EXPECT_EQ(orvane_get_clip(e.get()), 0) << rate;
  }
}

// Two fresh engines get the same noise. One has non-finite samples at four places and the other
// has zeros there, and their outputs must match exactly.
TEST(EngineRegression, NonFiniteInputSamplesCountAsSilence) {
  const EngineParams p = all_features_on();
  Stereo broken = noise(4800, 0.5f);
  Stereo zeroed = broken;
  for (std::size_t i : {10u, 500u, 501u, 2000u}) {
    // Indices 10, 500 and 2000 are even and get +inf; 501 gets NaN.
    broken.left[i] = i % 2 ? kNaN : kInf;
    broken.right[i] = -kInf;
    zeroed.left[i] = 0.0f;
    zeroed.right[i] = 0.0f;
  }
  process_in_blocks(prepared_engine(48000.0, p).get(), p, broken, 480);
  process_in_blocks(prepared_engine(48000.0, p).get(), p, zeroed, 480);
  EXPECT_TRUE(all_finite(broken));
  EXPECT_EQ(broken.left, zeroed.left);
  EXPECT_EQ(broken.right, zeroed.right);
}

TEST(EngineRegression, OverflowedFilterStatesStartAgainFromSilence) {
  const EngineParams p = all_features_on();
  auto e = prepared_engine(48000.0, p);
  // A peak of 3e38 is close to the float maximum, so filter states overflow. The next 4800 frames
  // must be finite again.
  Stereo huge = noise(480, 3e38f);
  process_in_blocks(e.get(), p, huge, 480);
  Stereo after = noise(4800, 0.5f);
  process_in_blocks(e.get(), p, after, 480);
  EXPECT_TRUE(all_finite(after));
  EXPECT_TRUE(state_is_finite(e->cancel_hp_to_left) && state_is_finite(e->mid_lp) &&
              state_is_finite(e->v_bass_shelf_r));
}

TEST(EngineRegression, NonFiniteParameterKeepsItsLastFiniteValue) {
  const float EngineParams::*fields[] = {
      &EngineParams::angle,     &EngineParams::distance,      &EngineParams::expansion,
      &EngineParams::clarity,   &EngineParams::v_bass_freq,   &EngineParams::v_bass_weight,
      &EngineParams::mid_comp_amount};
  // Each of the seven float fields is tried with each bad value in turn.
  for (auto field : fields) {
    // An angle of 1e39 reaches the engine as infinity.
    for (float bad : {kInf, -kInf, kNaN, 3e38f}) {
      EngineParams good = all_features_on();
      EngineParams broken = good;
      // The pointer-to-member names a const float, but broken itself is not const, so the write
      // through const_cast is valid.
      const_cast<float&>(broken.*field) = bad;
      broken.head_size = 2;  // another change, so that every design runs with the bad value
      EngineParams changed = good;
      changed.head_size = 2;

      // Two engines are warmed up the same way. Then one gets the bad value and the other only the
      // head_size change. Equal output for a non-finite value shows it was ignored.
      auto e = prepared_engine(48000.0, good);
      auto expected = prepared_engine(48000.0, good);
      Stereo warm = noise(960, 0.5f), warm_copy = warm;
      process_in_blocks(e.get(), good, warm, 480);
      process_in_blocks(expected.get(), good, warm_copy, 480);
      // Seed 5 gives a different signal from the warm-up noise, which used the default seed.
      Stereo s = noise(4800, 0.5f, 5), t = s;
      process_in_blocks(e.get(), broken, s, 480);
      process_in_blocks(expected.get(), changed, t, 480);
      EXPECT_TRUE(all_finite(s));
      EXPECT_TRUE(std::isfinite(e->delay_ramp.current));
      // A huge finite value is used as given: other settings, still finite output.
      if (!std::isfinite(bad)) {
        EXPECT_EQ(s.left, t.left) << "value " << bad;
      }
    }
  }
}

// Noise with a peak of 3.0 gives clip_hold something to hold. A call of −480 frames with null
// buffers must leave it, the delay ramp and the mode ramp as they were.
TEST(EngineRegression, NegativeFrameCountIsAnEmptyBlock) {
  auto e = prepared_engine(48000.0);
  Stereo hot = noise(480, 3.0f);
  process_in_blocks(e.get(), {}, hot, 480);
  const auto hold = e->clip_hold;
  const auto ramp = e->delay_ramp;
  orvane_process(e.get(), nullptr, nullptr, -480);
  EXPECT_EQ(e->clip_hold, hold);
  EXPECT_EQ(e->delay_ramp.remaining, ramp.remaining);
  EXPECT_EQ(e->mode_ramp.remaining, 0);
}

TEST(EngineRegression, FarModeDesignFollowsTheModeRamp) {
  // Over 4800 frames, every block size from 1 to 4096 ends on the same far design.
  for (std::size_t block : {1u, 64u, 480u, 4096u}) {
    EngineParams far;
    far.mode = 1;
    auto e = prepared_engine(48000.0, far);
    Stereo s{std::vector<float>(4800), std::vector<float>(4800)};
    process_in_blocks(e.get(), far, s, block);
    EXPECT_NEAR(e->cross_gain, 0.93671f, 1e-5f) << block;
    EXPECT_EQ(e->distance_db, 0.0f) << block;
    EXPECT_EQ(e->last_mode_blend, 1.0f) << block;
  }
  // Midway the design holds the ramp's value of that block: 0.2 after 480 of 2400 frames.
  EngineParams far;
  far.mode = 1;
  auto e = prepared_engine(48000.0, far);
  Stereo s{std::vector<float>(960), std::vector<float>(960)};
  process_in_blocks(e.get(), far, s, 480);
  // 960 of 2400 frames gives 0.4. With distance 0.6 that makes (1 − 0.84) × 1.5 = 0.24 dB.
  EXPECT_NEAR(e->last_mode_blend, 0.4f, 1e-6f);
  EXPECT_NEAR(e->distance_db, (1.0f - 1.4f * 0.6f) * 1.5f, 1e-5f);
}

TEST(EngineRegression, ThresholdsAreComparedInSinglePrecision) {
  // 0.001f is above 0.001 in double precision, but not above 0.001f.
  EngineParams p;
  p.mid_comp_on = 1;
  p.mid_comp_amount = 0.001f;
  auto e = prepared_engine(48000.0, p);
  Stereo s{std::vector<float>(480), std::vector<float>(480)};
  process_in_blocks(e.get(), p, s, 480);
  EXPECT_EQ(e->mid_peak_l.b0, 1.0f);
  // b0 of 1 and a1 of 0 mean the mid peak stayed the identity section.
  EXPECT_EQ(e->mid_peak_l.a1, 0.0f);
  // 0.01f is below 0.01 in double precision, yet 0.01 dB designs a section.
  Biquad shelf;
  make_high_shelf(shelf, 3200.0f, 0.01f, 48000.0f);
  EXPECT_NE(shelf.a1, 0.0f);
}

}  // namespace
}  // namespace orvane::dsp::testing
