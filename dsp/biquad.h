#pragma once

#include <cmath>

namespace orvane::dsp {

// One second-order section: coefficients already divided by a0, and two state words.
struct Biquad {
  float b0 = 1.0f;
  float b1 = 0.0f;
  float b2 = 0.0f;
  float a1 = 0.0f;
  float a2 = 0.0f;
  float s1 = 0.0f;
  float s2 = 0.0f;
};

// Transposed direct form II.
inline float filter_sample(Biquad& q, float x) {
  const float y = q.b0 * x + q.s1;
  q.s1 = q.b1 * x - q.a1 * y + q.s2;
  q.s2 = q.b2 * x - q.a2 * y;
  return y;
}

inline void clear_state(Biquad& q) {
  q.s1 = 0.0f;
  q.s2 = 0.0f;
}

inline bool state_is_finite(const Biquad& q) { return std::isfinite(q.s1) && std::isfinite(q.s2); }

// Copies the five coefficients and keeps the state words of `to`.
inline void copy_coefficients(const Biquad& from, Biquad& to) {
  to.b0 = from.b0;
  to.b1 = from.b1;
  to.b2 = from.b2;
  to.a1 = from.a1;
  to.a2 = from.a2;
}

void set_identity(Biquad& q);

// Audio EQ Cookbook designs in 32-bit floats. They write the coefficients only; a design
// whose coefficients overflow becomes the identity. Every design takes its corner as given
// while it lies between 0 and half the rate; a corner beyond that (the fixed 10 kHz, 6 kHz
// and 3.5 kHz low-pass corners at low rates) is held between 1 Hz and 0.45 of the rate.
void make_highpass(Biquad& q, float f0, float quality, float sample_rate);
void make_lowpass(Biquad& q, float f0, float quality, float sample_rate);
// The shelves and the peaking filter are the identity below 0.01 dB of gain.
void make_low_shelf(Biquad& q, float f0, float gain_db, float sample_rate);
void make_high_shelf(Biquad& q, float f0, float gain_db, float sample_rate);
void make_peaking(Biquad& q, float f0, float gain_db, float quality, float sample_rate);

}  // namespace orvane::dsp
