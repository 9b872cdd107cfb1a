// The engine's designed figures: ramp lengths, delay, gains, shelves and peaking frequency.

#include <gtest/gtest.h>

#include <cmath>

#include "dsp/dsp_engine.h"
#include "test_signals.h"

namespace orvane::dsp::testing {
namespace {

// The default tolerance of 1e-6 is absolute and applies to each of the five coefficients.
void expect_same_coefficients(const Biquad& a, const Biquad& b, float tolerance = 1e-6f) {
  EXPECT_NEAR(a.b0, b.b0, tolerance);
  EXPECT_NEAR(a.b1, b.b1, tolerance);
  EXPECT_NEAR(a.b2, b.b2, tolerance);
  EXPECT_NEAR(a.a1, b.a1, tolerance);
  EXPECT_NEAR(a.a2, b.a2, tolerance);
}

bool is_identity(const Biquad& q) {
  return q.b0 == 1.0f && q.b1 == 0.0f && q.b2 == 0.0f && q.a1 == 0.0f && q.a2 == 0.0f;
}

// Runs silent blocks of `block` frames until `frames` have passed.
void run_silence(DspEngine* e, const EngineParams& p, std::size_t frames, std::size_t block = 480) {
  // Both channels are zero-filled and `frames` long.
  Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
  process_in_blocks(e, p, s, block);
}

// The ramp lengths are the rate divided by 100, 20 and 50, truncated. At 11025 Hz this gives
// 110.25 → 110, 551.25 → 551 and 220.5 → 220. The delay line stays at 2562 at every rate.
TEST(EngineFigures, RampLengthsFollowTheRate) {
  const struct {
    double rate;
    std::int32_t expansion, mode, delay;
  } table[] = {{44100, 441, 2205, 882}, {48000, 480, 2400, 960}, {96000, 960, 4800, 1920},
               {11025, 110, 551, 220}};
  for (const auto& row : table) {
    auto e = prepared_engine(row.rate);
    EXPECT_EQ(e->expansion_ramp.length, row.expansion) << row.rate;
    EXPECT_EQ(e->mode_ramp.length, row.mode) << row.rate;
    EXPECT_EQ(e->delay_ramp.length, row.delay) << row.rate;
    EXPECT_EQ(e->delay_to_left.length, 2562);
  }
}

TEST(EngineFigures, FirstBlockWithDefaultsAt48kHz) {
  auto e = prepared_engine(48000.0);
  run_silence(e.get(), {}, 480);
  // 9.6396 fits the head-size formula used below with a width of 0.18: 0.38268·0.18/343·48000 ≈
  // 9.6396 samples.
  EXPECT_NEAR(e->delay_ramp.target, 9.6396f, 1e-4f);
  EXPECT_NEAR(e->cross_gain, 0.87825f, 1e-5f);
  EXPECT_NEAR(e->distance_db, 0.6f, 1e-6f);
  EXPECT_NEAR(e->distance_gain, 0.93325f, 1e-5f);
  EXPECT_TRUE(is_identity(e->clarity_shelf_l));
  EXPECT_TRUE(is_identity(e->mid_peak_l) && is_identity(e->mid_peak_r));
  Biquad expected;
  make_low_shelf(expected, 150.0f, -0.9f, 48000.0f);
  expect_same_coefficients(e->expansion_shelf_l, expected);
  expect_same_coefficients(e->expansion_shelf_r, expected);
  make_low_shelf(expected, 80.0f, 4.2f, 48000.0f);
  expect_same_coefficients(e->v_bass_shelf_l, expected);
  make_low_shelf(expected, 200.0f, 0.6f, 48000.0f);
  expect_same_coefficients(e->distance_shelf_l, expected);

  EXPECT_LT(e->delay_ramp.current, 9.6f);  // still gliding after 480 of 960 samples
  run_silence(e.get(), {}, 480);
  EXPECT_NEAR(e->delay_ramp.current, 9.6396f, 1e-3f);
  EXPECT_EQ(e->delay_ramp.remaining, 0);
}

TEST(EngineFigures, FarModeOnceItsRampIsComplete) {
  EngineParams far;
  far.mode = 1;
  auto e = prepared_engine(48000.0, far);
  // 4800 frames is twice the 2400-frame mode ramp at 48 kHz, so far mode has fully taken over.
  run_silence(e.get(), far, 4800);
  EXPECT_EQ(e->distance_db, 0.0f);
  EXPECT_EQ(e->distance_gain, 1.0f);
  EXPECT_NEAR(e->cross_gain, 0.93671f, 1e-5f);
  Biquad expected;
  make_high_shelf(expected, 3200.0f, 1.0f, 48000.0f);
  expect_same_coefficients(e->clarity_shelf_l, expected);
}

// Every expansion from 0 to 1 gives the same 0.87825. In these rows the bound that does not depend
// on expansion is therefore always the smaller one.
TEST(EngineFigures, CancellationGainTakesTheSmallerBound) {
  const struct {
    float expansion, gain;
  } table[] = {{0.5f, 0.87825f}, {1.0f, 0.87825f}, {0.001f, 0.87825f}, {0.0f, 0.87825f}};
  for (const auto& row : table) {
    EngineParams p;
    p.expansion = row.expansion;
    auto e = prepared_engine(48000.0, p);
    run_silence(e.get(), p, 480);
    EXPECT_NEAR(e->cross_gain, row.gain, 1e-5f) << row.expansion;
  }
}

// The peaking frequency changes with both angle and head size: 22.5° with size 1 gives 4979.46 Hz,
// 10° gives 5500 Hz, and 45° gives 2500 Hz or 3233.83 Hz for sizes 2 and 0. An amount of 0.5 is
// expected to give a 2 dB gain.
TEST(EngineFigures, PeakingFrequencyFollowsTheHeadPath) {
  const struct {
    float angle;
    std::int32_t head_size;
    float frequency;
  } table[] = {{22.5f, 1, 4979.46f}, {10.0f, 1, 5500.0f}, {45.0f, 2, 2500.0f}, {45.0f, 0, 3233.83f}};
  for (const auto& row : table) {
    EngineParams p;
    p.angle = row.angle;
    p.head_size = row.head_size;
    p.mid_comp_on = 1;
    p.mid_comp_amount = 0.5f;
    auto e = prepared_engine(48000.0, p);
    run_silence(e.get(), p, 480);
    Biquad expected;
    make_peaking(expected, row.frequency, 2.0f, 0.85f, 48000.0f);
    SCOPED_TRACE(row.frequency);
    expect_same_coefficients(e->mid_peak_l, expected, 2e-5f);
    expect_same_coefficients(e->mid_peak_r, expected, 2e-5f);
  }
}

// At 11025 Hz, Nyquist is 5512.5 Hz, so 5500 Hz lies just below it. A block of 441 frames here is
// 1/25 of a second.
TEST(EngineFigures, HighestPeakingFrequencyStaysAtTheLowestDeviceRate) {
  EngineParams p;
  p.angle = 10.0f;
  p.mid_comp_on = 1;
  p.mid_comp_amount = 0.5f;
  auto e = prepared_engine(11025.0, p);
  run_silence(e.get(), p, 441, 441);
  Biquad expected;
  make_peaking(expected, 5500.0f, 2.0f, 0.85f, 11025.0f);
  expect_same_coefficients(e->mid_peak_l, expected, 2e-5f);
  // The cookbook section at 5500 Hz, written out: the corner is not moved below it.
  const float w0 = 6.2831855f * 5500.0f / 11025.0f;
  // The cookbook peaking alpha is sin(w0)/(2Q); with Q = 0.85 the divisor is 1.7. A =
  // 10^(gain/40).
  const float a = std::pow(10.0f, 2.0f / 40.0f), alpha = std::sin(w0) / 1.7f;
  EXPECT_NEAR(e->mid_peak_l.b1, (-2.0f * std::cos(w0)) / (1.0f + alpha / a), 1e-5f);
  EXPECT_NEAR(e->mid_peak_l.a2, (1.0f - alpha / a) / (1.0f + alpha / a), 1e-5f);
}

TEST(EngineFigures, HeadSizeIsClampedToTheThreeWidths) {
  const struct {
    std::int32_t head_size;
    float width;
  } table[] = {{7, 0.21f}, {-3, 0.15f}, {0, 0.15f}, {2, 0.21f}};
  for (const auto& row : table) {
    EngineParams p;
    p.head_size = row.head_size;
    auto e = prepared_engine(48000.0, p);
    run_silence(e.get(), p, 480);
    // The expected delay target is the default angle's sine times the width, divided by 343 and
    // multiplied by the rate.
    const float expected = std::sin(22.5f * 3.1415927f / 180.0f) * row.width / 343.0f * 48000.0f;
    EXPECT_NEAR(e->delay_ramp.target, expected, 1e-4f) << row.head_size;
  }
}

}  // namespace
}  // namespace orvane::dsp::testing
