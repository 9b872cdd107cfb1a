/*
 * Does the once-a-block work before audio runs. take_finite_params copies the parameters with each
 * non-finite float replaced by its last finite value, and design_block advances the near/far mode
 * ramp and redesigns only what changed. Each redesign compares the new values with last_* fields
 * in the engine and, after designing, writes the values it used back into them, so unchanged work
 * is skipped next block. The main design sets the delay target, cross gain, distance gain and the
 * clarity and distance shelves. The mid compensation follows it whenever it is switched on.
 */
#include "dsp/block_design.h"

#include <cmath>

namespace orvane::dsp {
namespace {

constexpr float kPi = 3.1415927f;
constexpr float kPeakingQ = 0.85f;

struct Geometry {
  float sine;        // sin θ of the speaker angle
  float head_width;  // metres
};

Geometry geometry(const ParamBlock& p) {
  // head_size is clamped to 0..2 before indexing HEAD_WIDTHS, so an out-of-range size picks the
  // narrowest or widest head.
  const std::int32_t idx = p.head_size < 0 ? 0 : (p.head_size > 2 ? 2 : p.head_size);
  // Angle in degrees: 22.5° gives a sine of about 0.383.
  return {std::sin(p.angle * kPi / 180.0f), HEAD_WIDTHS[idx]};
}

// NaN-safe: a value that is not a number goes to `lo`.
float clamp_to(float v, float lo, float hi) {
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

float finite_or(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

bool main_design_due(const DspEngine& e, const ParamBlock& p, float m) {
  const bool ramp_moved = std::fabs(m - e.last_mode_blend) > 0.001f;
  // ramp_moved catches blends that moved more than 0.001 since the last design; ramp_landed forces
  // one last design on the block where the ramp reaches its target, even when that final step was
  // smaller.
  const bool ramp_landed = m == e.mode_ramp.target && m != e.last_mode_blend;
  return std::fabs(p.angle - e.last_angle) > 0.01f ||
         std::fabs(p.distance - e.last_distance) > 0.001f ||
         std::fabs(p.clarity - e.last_clarity) > 0.01f ||
         std::fabs(p.expansion - e.last_expansion) > 0.01f || p.mode != e.last_mode ||
         p.head_size != e.last_head_size || ramp_moved || ramp_landed;
}

void design_main(DspEngine& e, const ParamBlock& p, float m, float fs) {
  const Geometry geo = geometry(p);
  // Delay in samples: 0.383·0.18/343·48000 ≈ 9.6 for 22.5° and the middle head width. A non-finite
  // result keeps the previous target.
  const float delay = geo.sine * geo.head_width / SPEED_OF_SOUND * fs;
  set_target(e.delay_ramp, finite_or(delay, e.delay_ramp.target));

  // The blend scales the distance: distance 0.6 gives 0.6 at m 0 and 1.2 at m 1.
  const float effective = (m + 1.0f) * p.distance;
  const float path = geo.sine * (geo.head_width * 0.5f);
  const float clarity_term =
      clamp_to(p.clarity / 6.0f * 0.04f + (0.015f - 0.0069999993f * m), 0.003f, 0.08f);
  const float expansion_bound = (0.05f * m + 0.9f) / std::fmax(p.expansion, 0.001f);
  const float geometry_bound =
      ((effective - path) / std::fmax(effective + path, 0.001f)) / (clarity_term + 1.0f);
  // The smaller bound wins. With effective 0.6, path 0.0345 and clarity term 0.015:
  // 0.5655/0.6345/1.015 ≈ 0.878, against 0.9/0.5 = 1.8 for expansion 0.5, so 0.878.
  const float gain = geometry_bound < expansion_bound ? geometry_bound : expansion_bound;
  e.cross_gain = finite_or(gain, e.cross_gain);

  // Only an effective distance below 1 gives a shelf: 0.6 gives 0.4·1.5 = 0.6 dB, and
  // distance_gain becomes 10^(-0.6/20) ≈ 0.933.
  const float shelf_db = effective < 1.0f ? (1.0f - effective) * 1.5f : 0.0f;
  e.distance_db = finite_or(shelf_db, 0.0f);
  e.distance_gain = e.distance_db > 0.001f ? std::pow(10.0f, -e.distance_db / 20.0f) : 1.0f;

  const float clarity_db = p.clarity / 6.0f * 2.5f + m;
  make_high_shelf(e.clarity_shelf_l, 3200.0f, clarity_db, fs);
  make_high_shelf(e.clarity_shelf_r, 3200.0f, clarity_db, fs);
  make_low_shelf(e.distance_shelf_l, 200.0f, e.distance_db, fs);
  make_low_shelf(e.distance_shelf_r, 200.0f, e.distance_db, fs);

  // Recorded after designing so that main_design_due compares the next block with the values
  // actually used.
  e.last_distance = p.distance;
  e.last_clarity = p.clarity;
  e.last_angle = p.angle;
  e.last_expansion = p.expansion;
  e.last_mode = p.mode;
  e.last_head_size = p.head_size;
  e.last_mode_blend = m;
}

void design_mid_compensation(DspEngine& e, const ParamBlock& p, bool main_designed, float fs) {
  const float on = p.mid_comp_on ? 1.0f : 0.0f;
  const float amount = p.mid_comp_amount;
  // Due when the switch flips, the amount moves more than 0.001, or the main design ran while on,
  // since the frequency depends on angle and head size.
  const bool due = std::fabs(on - e.last_mid_on) > 0.5f ||
                   std::fabs(amount - e.last_mid_amount) > 0.001f ||
                   (p.mid_comp_on && main_designed);
  if (!due) return;
  if (p.mid_comp_on && amount > 0.001f) {
    const Geometry geo = geometry(p);
    // c/(sine·width) clamped to 2500..5500 Hz: 22.5° and 0.18 m give about 4980 Hz. An angle of 0
    // divides to infinity and lands on 5500 Hz; a negative angle lands on 2500 Hz.
    const float frequency = clamp_to(SPEED_OF_SOUND / (geo.sine * geo.head_width), 2500.0f, 5500.0f);
    // 4 dB per unit of amount. The right section takes the left's coefficients and keeps its own
    // state.
    make_peaking(e.mid_peak_l, frequency, amount * 4.0f, kPeakingQ, fs);
    copy_coefficients(e.mid_peak_l, e.mid_peak_r);
  } else {
    set_identity(e.mid_peak_l);
    set_identity(e.mid_peak_r);
  }
  e.last_mid_on = on;
  e.last_mid_amount = amount;
}

void design_expansion_shelves(DspEngine& e, const ParamBlock& p, float fs) {
  // Redesigns when expansion moved more than 0.005; the -1 set by preparation makes the first
  // block design for any expansion not within 0.005 of -1.
  if (!(std::fabs(p.expansion - e.last_expansion_shelf) > 0.005f)) return;
  // A cut of 1.8 dB per unit of expansion at 150 Hz: 0.5 gives -0.9 dB.
  make_low_shelf(e.expansion_shelf_l, 150.0f, -1.8f * p.expansion, fs);
  make_low_shelf(e.expansion_shelf_r, 150.0f, -1.8f * p.expansion, fs);
  e.last_expansion_shelf = p.expansion;
}

void design_v_bass_shelves(DspEngine& e, const ParamBlock& p, float fs) {
  if (!(std::fabs(p.v_bass_freq - e.last_v_bass_freq) > 0.5f ||
        std::fabs(p.v_bass_weight - e.last_v_bass_weight) > 0.001f)) {
    return;
  }
  // 12 dB per unit of weight: 0.35 gives 4.2 dB below v_bass_freq.
  make_low_shelf(e.v_bass_shelf_l, p.v_bass_freq, 12.0f * p.v_bass_weight, fs);
  make_low_shelf(e.v_bass_shelf_r, p.v_bass_freq, 12.0f * p.v_bass_weight, fs);
  e.last_v_bass_freq = p.v_bass_freq;
  e.last_v_bass_weight = p.v_bass_weight;
}

// Only finite input updates the remembered value; a first NaN returns the field's default, such as
// 22.5 for angle.
float keep_finite(float given, float& last_finite) {
  if (std::isfinite(given)) last_finite = given;
  return last_finite;
}

}  // namespace

ParamBlock take_finite_params(DspEngine& e) {
  // Works on a copy; mode, head_size and the flags pass through unchanged.
  ParamBlock p = e.param_block;
  ParamBlock& f = e.finite_params;
  p.angle = keep_finite(p.angle, f.angle);
  p.distance = keep_finite(p.distance, f.distance);
  p.expansion = keep_finite(p.expansion, f.expansion);
  p.clarity = keep_finite(p.clarity, f.clarity);
  p.v_bass_freq = keep_finite(p.v_bass_freq, f.v_bass_freq);
  p.v_bass_weight = keep_finite(p.v_bass_weight, f.v_bass_weight);
  p.mid_comp_amount = keep_finite(p.mid_comp_amount, f.mid_comp_amount);
  return p;
}

void design_block(DspEngine& e, const ParamBlock& p, std::int32_t frames) {
  const auto fs = static_cast<float>(e.sample_rate);
  // The integer mode becomes the ramp's target; advance returns the blend reached after `frames`
  // samples.
  set_target(e.mode_ramp, static_cast<float>(p.mode));
  const float m = advance(e.mode_ramp, frames);

  const bool main_designed = main_design_due(e, p, m);
  if (main_designed) design_main(e, p, m, fs);
  design_mid_compensation(e, p, main_designed, fs);
  design_expansion_shelves(e, p, fs);
  design_v_bass_shelves(e, p, fs);
  // Set after the designs, so the signal chain that runs next ramps toward this block's expansion.
  set_target(e.expansion_ramp, p.expansion);
}

}  // namespace orvane::dsp
