/*
 * Checks the DSP building blocks on their own, without an engine. The filter tests judge the
 * biquad designs in two ways: by exact coefficient patterns (identity, the written-out low-pass
 * formula) and by evaluating the transfer function in double precision at chosen frequencies. The
 * delay line, linear ramp and soft clipper are each driven through their free functions and
 * checked against hand-traced values. The three helpers only read a Biquad's five coefficients, so
 * they work with any design function.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "dsp/biquad.h"
#include "dsp/delay_line.h"
#include "dsp/linear_ramp.h"
#include "dsp/soft_clip.h"

namespace orvane::dsp {
namespace {

// Exact float comparison: a design function passes only if it writes exactly 1 and four exact
// zeros, a section that returns its input unchanged.
bool is_identity(const Biquad& q) {
  return q.b0 == 1.0f && q.b1 == 0.0f && q.b2 == 0.0f && q.a1 == 0.0f && q.a2 == 0.0f;
}

// Both poles strictly inside the unit circle.
bool is_stable(const Biquad& q) {
  // This is the stability triangle for z² + a1·z + a2. For example, a double pole at 0.9 gives a1
  // = -1.8 and a2 = 0.81; it passes because 0.81 < 1 and 1.8 < 1.81.
  return std::fabs(q.a2) < 1.0f && std::fabs(q.a1) < 1.0f + q.a2;
}

// Here z holds e^(-jω) with ω = 2πf/fs, so it stands for z⁻¹ in the section's response. Working in
// double keeps the checker's own rounding well below the 0.01 dB tolerances. At f = 0, z = 1 and
// the result is the DC gain (b0+b1+b2)/(1+a1+a2).
double magnitude_db(const Biquad& q, double f, double fs) {
  const std::complex<double> z = std::polar(1.0, -2.0 * M_PI * f / fs);
  const double b0 = q.b0, b1 = q.b1, b2 = q.b2, a1 = q.a1, a2 = q.a2;
  const auto h = (b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z);
  return 20.0 * std::log10(std::abs(h));
}

// Gains of magnitude 0.009 dB or less, and zero, must give the exact identity section. A gain of
// 0.01 dB must give a real section for all three designs, so the cut-off lies between those two
// magnitudes.
TEST(FilterDesign, ShelvesAndPeakingAreIdentityBelowOneHundredthOfADecibel) {
  for (float gain : {0.009f, -0.009f, 0.0f}) {
    Biquad low, high, peak;
    make_low_shelf(low, 150.0f, gain, 48000.0f);
    make_high_shelf(high, 3200.0f, gain, 48000.0f);
    make_peaking(peak, 4000.0f, gain, 0.85f, 48000.0f);
    EXPECT_TRUE(is_identity(low) && is_identity(high) && is_identity(peak)) << gain;
  }
  Biquad low, high, peak;
  make_low_shelf(low, 150.0f, 0.01f, 48000.0f);
  make_high_shelf(high, 3200.0f, 0.01f, 48000.0f);
  make_peaking(peak, 4000.0f, 0.01f, 0.85f, 48000.0f);
  EXPECT_FALSE(is_identity(low) || is_identity(high) || is_identity(peak));
}

// Each shelf is probed far from its corner, where it has settled: the low shelf at 5 Hz for its
// full 4.2 dB and at 5 kHz for 0 dB, and the high shelf at 20 kHz. The peaking section is probed
// at its own centre.
TEST(FilterDesign, DesignsReachTheirGains) {
  Biquad low, high, peak;
  make_low_shelf(low, 80.0f, 4.2f, 48000.0f);
  make_high_shelf(high, 3200.0f, 2.5f, 48000.0f);
  make_peaking(peak, 4979.46f, 2.4f, 0.85f, 48000.0f);
  EXPECT_NEAR(magnitude_db(low, 5.0, 48000.0), 4.2, 0.05);
  EXPECT_NEAR(magnitude_db(low, 5000.0, 48000.0), 0.0, 0.05);
  EXPECT_NEAR(magnitude_db(high, 20000.0, 48000.0), 2.5, 0.05);
  EXPECT_NEAR(magnitude_db(peak, 4979.46, 48000.0), 2.4, 0.01);
}

// Several corners lie above Nyquist, for example 10000 Hz at 8000 Hz, where Nyquist is 4000 Hz.
// The design must still be stable and keep unity gain at DC.
TEST(FilterDesign, FixedLowPassCornersStayBelowNyquistAtLowRates) {
  for (float fs : {8000.0f, 11025.0f, 16000.0f, 22050.0f}) {
    for (float corner : {10000.0f, 6000.0f, 3500.0f}) {
      Biquad q;
      make_lowpass(q, corner, 0.7071f, fs);
      EXPECT_TRUE(is_stable(q)) << corner << " Hz at " << fs;
      EXPECT_NEAR(magnitude_db(q, 0.0, fs), 0.0, 1e-3);
    }
  }
}

// The cookbook low-pass, written out, wherever the corner lies below Nyquist: also 10 kHz at
// 22050 Hz, within a twentieth of the rate of Nyquist.
TEST(FilterDesign, LowPassCornersBelowNyquistAreDesignedWhereAsked) {
  // Each corner lies below Nyquist: 10000 < 11025, 6000 < 8000 and 3500 < 4000. EXPECT_EQ needs
  // make_lowpass to compute with the same float expressions as written below.
  const struct {
    float corner, rate;
  } table[] = {{10000.0f, 48000.0f}, {10000.0f, 22050.0f}, {6000.0f, 16000.0f}, {3500.0f, 8000.0f}};
  for (const auto& row : table) {
    Biquad designed;
    make_lowpass(designed, row.corner, 0.7071f, row.rate);
    // 6.2831855f is 2π in float. A Q of 0.7071 makes 2Q equal to 1.4142, which is the divisor for
    // alpha.
    const float w0 = 6.2831855f * row.corner / row.rate;
    const float c = std::cos(w0), alpha = std::sin(w0) / 1.4142f;
    SCOPED_TRACE(::testing::Message() << row.corner << " Hz at " << row.rate);
    EXPECT_EQ(designed.b0, ((1.0f - c) / 2.0f) / (1.0f + alpha));
    EXPECT_EQ(designed.a1, (-2.0f * c) / (1.0f + alpha));
    EXPECT_EQ(designed.a2, (1.0f - alpha) / (1.0f + alpha));
    EXPECT_TRUE(is_stable(designed));
  }
}

// A peaking section reaches its full gain at its corner, a shelf half its gain.
TEST(FilterDesign, PeakingAndShelvesKeepTheirCornerUpToNyquist) {
  enum class Kind { peaking, high_shelf, low_shelf };
  const struct {
    Kind kind;
    float corner, rate;
  } table[] = {{Kind::peaking, 5500.0f, 11025.0f},    {Kind::peaking, 2500.0f, 8000.0f},
               {Kind::high_shelf, 5000.0f, 11025.0f}, {Kind::high_shelf, 3900.0f, 8000.0f},
               {Kind::low_shelf, 150.0f, 8000.0f},     {Kind::peaking, 4979.46f, 48000.0f}};
  for (const auto& row : table) {
    Biquad q;
    // A peaking section is expected to reach its full 4 dB at the corner. The shelf cases lower
    // this to 2 dB.
    double expected_db = 4.0;
    switch (row.kind) {
      case Kind::peaking: make_peaking(q, row.corner, 4.0f, 0.85f, row.rate); break;
      case Kind::high_shelf:
        make_high_shelf(q, row.corner, 4.0f, row.rate);
        expected_db = 2.0;
        break;
      case Kind::low_shelf:
        make_low_shelf(q, row.corner, 4.0f, row.rate);
        expected_db = 2.0;
        break;
    }
    SCOPED_TRACE(::testing::Message() << row.corner << " Hz at " << row.rate);
    EXPECT_TRUE(is_stable(q));
    EXPECT_NEAR(magnitude_db(q, row.corner, row.rate), expected_db, 0.02);
  }
}

// These corners sit at or above Nyquist, up to 1e9 Hz. Only stability is required; the response is
// not checked.
TEST(FilterDesign, CornersAtOrAboveNyquistStillGiveStableSections) {
  const struct {
    float corner, rate;
  } table[] = {{5500.0f, 8000.0f}, {30000.0f, 48000.0f}, {24000.0f, 48000.0f}, {1e9f, 48000.0f}};
  for (const auto& row : table) {
    Biquad peak, low, high;
    make_peaking(peak, row.corner, 4.0f, 0.85f, row.rate);
    make_low_shelf(low, row.corner, 4.0f, row.rate);
    make_high_shelf(high, row.corner, 4.0f, row.rate);
    SCOPED_TRACE(::testing::Message() << row.corner << " Hz at " << row.rate);
    EXPECT_TRUE(is_stable(peak) && is_stable(low) && is_stable(high));
  }
}

// prepare_delay_line takes no rate, so the length is always 2562. The usable delay tops out at
// 2560. Negative delays and NaN both become 0.
TEST(DelayLine, HoldsTheSameLengthAtEveryRateAndClampsTheDelay) {
  DelayLine line;
  prepare_delay_line(line);
  EXPECT_EQ(line.length, 2562);
  EXPECT_EQ(line.samples.size(), 2562u);
  EXPECT_EQ(clamp_delay(3000.0f, line.length), 2560.0f);
  EXPECT_EQ(clamp_delay(-4.0f, line.length), 0.0f);
  EXPECT_EQ(clamp_delay(NAN, line.length), 0.0f);
}

// Each call writes one sample and then reads. A delay of 0 returns the sample just written. A
// delay of 1.25 mixes the samples one and two steps back: 0.75·4 + 0.25·2 = 3.5. In the last read,
// 5000 is clamped to 2560, which reaches back from the new 0 past 2999 to 440, that is 3000 −
// 2560.
TEST(DelayLine, ReadsWithLinearInterpolation) {
  DelayLine line;
  prepare_delay_line(line);
  EXPECT_EQ(write_and_read(line, 0.5f, 0.0f), 0.5f);
  write_and_read(line, 2.0f, 0.0f);  // two steps back from the next write
  write_and_read(line, 4.0f, 0.0f);  // one step back
  EXPECT_FLOAT_EQ(write_and_read(line, 8.0f, 1.25f), 0.75f * 4.0f + 0.25f * 2.0f);
  for (int i = 0; i < 3000; ++i) write_and_read(line, static_cast<float>(i), 0.0f);
  EXPECT_EQ(write_and_read(line, 0.0f, 5000.0f), 3000.0f - 2560.0f);
}

// Setting the target the ramp is already heading for must keep its step and remaining count.
// Restarting would stretch a move that is under way.
TEST(LinearRamp, SameTargetNeverRestartsAMove) {
  LinearRamp ramp;
  reset_ramp(ramp, 480, 0.0f);
  set_target(ramp, 1.0f);
  next(ramp);
  const auto remaining = ramp.remaining;
  const auto step = ramp.step;
  set_target(ramp, 1.0f);
  EXPECT_EQ(ramp.remaining, remaining);
  EXPECT_EQ(ramp.step, step);
}

// Advancing 480 of 2400 samples gives 480/2400 = 0.2. The second check is exact, so advancing by
// all that remains must land precisely on 1.0, with no accumulated rounding.
TEST(LinearRamp, AdvanceByWhatRemainsLandsOnTheTarget) {
  LinearRamp ramp;
  reset_ramp(ramp, 2400, 0.0f);
  set_target(ramp, 1.0f);
  EXPECT_FLOAT_EQ(advance(ramp, 480), 0.2f);
  EXPECT_EQ(advance(ramp, ramp.remaining), 1.0f);
  EXPECT_EQ(ramp.remaining, 0);
}

TEST(SoftClip, FollowsItsCurveAndNeverPassesTheCeiling) {
  const struct {
    float in, out;
  } table[] = {{0.9f, 0.9f},       {0.95f, 0.96107f}, {1.0f, 0.98280f}, {-1.0f, -0.98280f},
               {2.0f, 0.98860f},  {10.0f, 0.98860f}, {0.5f, 0.5f},     {-0.9f, -0.9f}};
  for (const auto& row : table) EXPECT_NEAR(soft_clip(row.in), row.out, 1e-5) << row.in;
  for (float x = -50.0f; x < 50.0f; x += 0.01f) EXPECT_LE(std::fabs(soft_clip(x)), 0.9886f);
}

}  // namespace
}  // namespace orvane::dsp
