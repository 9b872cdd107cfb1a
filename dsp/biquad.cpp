/*
 * Designs the coefficients of single second-order sections from the cookbook formulas. Each design
 * first moves its corner into a range a section can have, turns it into the cosine and sine of the
 * normalised angle, builds six raw coefficients and stores them divided by a0. Storing falls back
 * to the identity when any quotient is not finite. The shelf and peaking designs skip all of this
 * and set the identity when the gain is below 0.01 dB. Only the five coefficients are written; the
 * state words keep their values.
 */
#include "dsp/biquad.h"

namespace orvane::dsp {
namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfSqrt2 = 0.7071f;
// Bounds used by limited_corner: at 48000 Hz a corner is held between 1 Hz and 21600 Hz.
constexpr float kMinCorner = 1.0f;
constexpr float kMaxCornerOfRate = 0.45f;
constexpr float kIdentityBelowDb = 0.01f;

struct Angle {
  float c;
  float s;
};

// NaN-safe: a corner that is not a number goes to the lower bound.
float limited_corner(float f0, float sample_rate) {
  const float highest = kMaxCornerOfRate * sample_rate;
  // The negated comparison is what sends a NaN to the lower bound, since every comparison with NaN
  // is false.
  if (!(f0 >= kMinCorner)) return kMinCorner;
  return f0 > highest ? highest : f0;
}

// A corner strictly between 0 and half the rate is designed where it is asked for; only one
// that no section can have at this rate (a NaN too) is held below Nyquist, which keeps the
// poles inside the unit circle.
float designable_corner(float f0, float sample_rate) {
  // At 16000 Hz, for example, the fixed 10 kHz corner lies past 8000 Hz and becomes 0.45·16000 =
  // 7200 Hz, while 3500 Hz is kept as given.
  if (f0 > 0.0f && f0 < 0.5f * sample_rate) return f0;
  return limited_corner(f0, sample_rate);
}

Angle angle_of(float f0, float sample_rate) {
  // w0 = 2π·f0/fs; 3200 Hz at 48000 Hz gives about 0.419 rad.
  const float w0 = kTwoPi * f0 / sample_rate;
  return {std::cos(w0), std::sin(w0)};
}

void store_normalised(Biquad& q, float b0, float b1, float b2, float a0, float a1, float a2) {
  // A zero a0, or terms that overflowed, make a quotient infinite or NaN.
  const float n[5] = {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
  for (float v : n) {
    // One non-finite quotient discards the whole design, so a section never holds a mix of old and
    // new coefficients.
    if (!std::isfinite(v)) {
      set_identity(q);
      return;
    }
  }
  q.b0 = n[0];
  q.b1 = n[1];
  q.b2 = n[2];
  q.a1 = n[3];
  q.a2 = n[4];
}

bool is_identity_gain(float gain_db) { return std::fabs(gain_db) < kIdentityBelowDb; }

}  // namespace

void set_identity(Biquad& q) {
  q.b0 = 1.0f;
  q.b1 = 0.0f;
  q.b2 = 0.0f;
  q.a1 = 0.0f;
  q.a2 = 0.0f;
}

void make_highpass(Biquad& q, float f0, float quality, float sample_rate) {
  const Angle w = angle_of(designable_corner(f0, sample_rate), sample_rate);
  const float alpha = w.s / (2.0f * quality);
  const float k = 1.0f + w.c;
  // The numerator k/2, -k, k/2 sums to 0, so the section passes nothing at 0 Hz.
  store_normalised(q, k / 2.0f, -k, k / 2.0f, 1.0f + alpha, -2.0f * w.c, 1.0f - alpha);
}

void make_lowpass(Biquad& q, float f0, float quality, float sample_rate) {
  const Angle w = angle_of(designable_corner(f0, sample_rate), sample_rate);
  const float alpha = w.s / (2.0f * quality);
  const float k = 1.0f - w.c;
  // The numerator k/2, k, k/2 with alternating signs sums to 0, so nothing passes at half the
  // rate.
  store_normalised(q, k / 2.0f, k, k / 2.0f, 1.0f + alpha, -2.0f * w.c, 1.0f - alpha);
}

void make_low_shelf(Biquad& q, float f0, float gain_db, float sample_rate) {
  if (is_identity_gain(gain_db)) {
    set_identity(q);
    return;
  }
  const Angle w = angle_of(designable_corner(f0, sample_rate), sample_rate);
  // A = 10^(gain/40), the square root of the linear gain: +6 dB gives A ≈ 1.41.
  const float a = std::pow(10.0f, gain_db / 40.0f);
  // Shelf slope term 2·√A·sin w0·0.7071.
  const float beta = 2.0f * std::sqrt(a) * (kHalfSqrt2 * w.s);
  store_normalised(q, a * ((a + 1.0f) - (a - 1.0f) * w.c + beta),
                   2.0f * a * ((a - 1.0f) - (a + 1.0f) * w.c),
                   a * ((a + 1.0f) - (a - 1.0f) * w.c - beta),
                   (a + 1.0f) + (a - 1.0f) * w.c + beta,
                   -2.0f * ((a - 1.0f) + (a + 1.0f) * w.c),
                   (a + 1.0f) + (a - 1.0f) * w.c - beta);
}

void make_high_shelf(Biquad& q, float f0, float gain_db, float sample_rate) {
  if (is_identity_gain(gain_db)) {
    set_identity(q);
    return;
  }
  const Angle w = angle_of(designable_corner(f0, sample_rate), sample_rate);
  const float a = std::pow(10.0f, gain_db / 40.0f);
  const float beta = 2.0f * std::sqrt(a) * (kHalfSqrt2 * w.s);
  store_normalised(q, a * ((a + 1.0f) + (a - 1.0f) * w.c + beta),
                   -2.0f * a * ((a - 1.0f) + (a + 1.0f) * w.c),
                   a * ((a + 1.0f) + (a - 1.0f) * w.c - beta),
                   (a + 1.0f) - (a - 1.0f) * w.c + beta,
                   2.0f * ((a - 1.0f) - (a + 1.0f) * w.c),
                   (a + 1.0f) - (a - 1.0f) * w.c - beta);
}

void make_peaking(Biquad& q, float f0, float gain_db, float quality, float sample_rate) {
  if (is_identity_gain(gain_db)) {
    set_identity(q);
    return;
  }
  const Angle w = angle_of(designable_corner(f0, sample_rate), sample_rate);
  const float a = std::pow(10.0f, gain_db / 40.0f);
  const float alpha = w.s / (2.0f * quality);
  // A multiplies alpha in the numerator and divides it in the denominator, so at f0 the gain
  // reaches the requested dB.
  store_normalised(q, 1.0f + alpha * a, -2.0f * w.c, 1.0f - alpha * a, 1.0f + alpha / a,
                   -2.0f * w.c, 1.0f - alpha / a);
}

}  // namespace orvane::dsp
