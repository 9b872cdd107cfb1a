/*
 * Resets the engine and prepares it for a sample rate. Preparation checks the rate, allocates both
 * delay rings, designs the fixed cancellation and mid-band filters, clears filter state, and
 * resets the ramps, meter and every last_* sentinel so that the next block redesigns everything.
 * It reads the parameter block only for the expansion ramp's start value. copy_params writes the
 * block that the next processed block reads.
 */
#include "dsp/dsp_engine.h"

#include <cmath>

namespace orvane::dsp {
namespace {

constexpr float kButterworthQ = 0.7071f;
// No audio device runs faster; above this the sample counts of the ramps and the clip hold
// would no longer fit their 32-bit fields.
constexpr float kHighestRate = 1.0e6f;

void reset_main_sentinels(DspEngine& e) {
  // The -1 and -999 values differ from the defaults, so main_design_due reports a change on the
  // first block.
  e.last_angle = -1.0f;
  e.last_distance = -1.0f;
  e.last_expansion = -1.0f;
  e.last_mode = -1;
  e.last_head_size = -1;
  e.last_clarity = -999.0f;
  e.last_mode_blend = -1.0f;
}

void design_fixed_sections(DspEngine& e, float fs) {
  make_highpass(e.cancel_hp_to_left, 200.0f, kButterworthQ, fs);
  // Both directions share one design; copying keeps the right section's state words.
  copy_coefficients(e.cancel_hp_to_left, e.cancel_hp_to_right);
  make_lowpass(e.cancel_lp10k_to_left, 10000.0f, kButterworthQ, fs);
  copy_coefficients(e.cancel_lp10k_to_left, e.cancel_lp10k_to_right);
  make_lowpass(e.cancel_lp6k_to_left, 6000.0f, kButterworthQ, fs);
  copy_coefficients(e.cancel_lp6k_to_left, e.cancel_lp6k_to_right);
  make_highpass(e.mid_hp, 200.0f, kButterworthQ, fs);
  make_lowpass(e.mid_lp, 3500.0f, kButterworthQ, fs);
}

std::int32_t ramp_length(float fs, float seconds) {
  // 0.05 s at 48000 Hz is 2400 samples; at very low rates the length is held at 1, never 0.
  const auto samples = static_cast<std::int32_t>(fs * seconds);
  return samples > 1 ? samples : 1;
}

}  // namespace

void engine_init(DspEngine& engine) { engine = DspEngine{}; }

void engine_prepare(DspEngine& e, double sample_rate) {
  // Lengths go to 0 first, so an early return or a throw leaves is_prepared false.
  e.delay_to_left.length = 0;
  e.delay_to_right.length = 0;
  const auto fs = static_cast<float>(sample_rate);
  // The negated test also rejects a NaN rate.
  if (!(fs > 0.0f && fs <= kHighestRate)) return;

  e.sample_rate = sample_rate;
  prepare_delay_line(e.delay_to_left);
  try {
    prepare_delay_line(e.delay_to_right);
  } catch (...) {
    // The left line already has storage; zeroing its length keeps a half-prepared engine from
    // counting as prepared.
    e.delay_to_left.length = 0;
    throw;
  }

  design_fixed_sections(e, fs);
  for (Biquad* q : {&e.cancel_hp_to_left, &e.cancel_hp_to_right, &e.cancel_lp10k_to_left,
                    &e.cancel_lp10k_to_right, &e.cancel_lp6k_to_left, &e.cancel_lp6k_to_right,
                    &e.clarity_shelf_l, &e.clarity_shelf_r, &e.distance_shelf_l,
                    &e.distance_shelf_r, &e.expansion_shelf_l, &e.expansion_shelf_r, &e.mid_hp,
                    &e.mid_lp}) {
    clear_state(*q);
  }
  // A 0 dB shelf is the identity; with last_expansion_shelf at -1 the first block redesigns these.
  make_low_shelf(e.expansion_shelf_l, 150.0f, 0.0f, fs);
  make_low_shelf(e.expansion_shelf_r, 150.0f, 0.0f, fs);
  e.last_expansion_shelf = -1.0f;
  for (Biquad* q : {&e.mid_peak_l, &e.mid_peak_r, &e.v_bass_shelf_l, &e.v_bass_shelf_r}) {
    set_identity(*q);
  }

  e.v_bass_smoother = 0.0f;
  e.v_bass_level = 0.0f;
  e.clip_hold = 0;
  e.last_v_bass_freq = -1.0f;
  e.last_v_bass_weight = -1.0f;
  e.last_mid_on = -1.0f;
  e.last_mid_amount = -1.0f;

  // Falls back to the remembered finite expansion, so the ramp starts from a finite value.
  const float expansion = std::isfinite(e.param_block.expansion) ? e.param_block.expansion
                                                                 : e.finite_params.expansion;
  reset_ramp(e.expansion_ramp, ramp_length(fs, 0.01f), expansion);
  reset_ramp(e.mode_ramp, ramp_length(fs, 0.05f), 0.0f);
  reset_ramp(e.delay_ramp, ramp_length(fs, 0.02f), 0.0f);

  e.cross_gain = 0.0f;
  e.distance_db = 0.0f;
  e.distance_gain = 1.0f;
  reset_main_sentinels(e);
}

void copy_params(DspEngine& engine, const ParamBlock& params) { engine.param_block = params; }

}  // namespace orvane::dsp
