#pragma once

// The engine object behind the opaque pointer of orvane_dsp.h, its initialisation and its
// preparation for a sample rate.

#include <cstdint>

#include "dsp/biquad.h"
#include "dsp/delay_line.h"
#include "dsp/linear_ramp.h"

namespace orvane::dsp {

// The twelve parameters in their interface order; flags as booleans.
struct ParamBlock {
  float angle = 22.5f;
  float distance = 0.6f;
  float expansion = 0.5f;
  float clarity = 0.0f;
  std::int32_t mode = 0;
  bool bypass = false;
  std::int32_t head_size = 1;
  bool v_bass_on = false;
  float v_bass_freq = 80.0f;
  float v_bass_weight = 0.35f;
  bool mid_comp_on = false;
  float mid_comp_amount = 0.0f;
};

inline constexpr float HEAD_WIDTHS[3] = {0.15f, 0.18f, 0.21f};
inline constexpr float SPEED_OF_SOUND = 343.0f;

}  // namespace orvane::dsp

struct DspEngine {
  orvane::dsp::ParamBlock param_block;
  double sample_rate = 48000.0;

  orvane::dsp::Biquad cancel_hp_to_left, cancel_hp_to_right;
  orvane::dsp::Biquad cancel_lp10k_to_left, cancel_lp10k_to_right;
  orvane::dsp::Biquad cancel_lp6k_to_left, cancel_lp6k_to_right;
  orvane::dsp::DelayLine delay_to_left, delay_to_right;
  orvane::dsp::Biquad clarity_shelf_l, clarity_shelf_r;
  orvane::dsp::Biquad distance_shelf_l, distance_shelf_r;
  orvane::dsp::Biquad mid_hp;
  orvane::dsp::Biquad mid_lp;
  orvane::dsp::Biquad mid_peak_l, mid_peak_r;
  float last_mid_on = -1.0f;
  float last_mid_amount = -1.0f;
  orvane::dsp::Biquad expansion_shelf_l, expansion_shelf_r;
  float last_expansion_shelf = -1.0f;
  orvane::dsp::Biquad v_bass_shelf_l, v_bass_shelf_r;
  float last_v_bass_freq = -1.0f;
  float last_v_bass_weight = -1.0f;
  float v_bass_level = 0.0f;
  float v_bass_smoother = 0.0f;
  std::int32_t clip_hold = 0;
  orvane::dsp::LinearRamp expansion_ramp, mode_ramp, delay_ramp;
  float cross_gain = 0.0f;
  float distance_db = 0.0f;
  float distance_gain = 1.0f;
  float last_angle = -1.0f;
  float last_distance = -1.0f;
  float last_clarity = -999.0f;
  float last_expansion = -1.0f;
  std::int32_t last_mode = -1;
  std::int32_t last_head_size = -1;

  // The near/far blend the main design was last made with.
  float last_mode_blend = -1.0f;
  // The last finite value given for each float parameter: a non-finite one is replaced
  // by it, so that no design and no delay ever sees a NaN or an infinity.
  orvane::dsp::ParamBlock finite_params;
};

namespace orvane::dsp {

void engine_init(DspEngine& engine);

// Prepares for `sample_rate` Hz. Throws std::bad_alloc when the delay storage cannot be
// allocated; the engine is then left unprepared (it passes audio through). A rate that is
// not a number above 0 and up to 1 MHz leaves it unprepared too.
void engine_prepare(DspEngine& engine, double sample_rate);

void copy_params(DspEngine& engine, const ParamBlock& params);

// True once a preparation succeeded: the delay lines have storage.
inline bool is_prepared(const DspEngine& engine) { return engine.delay_to_left.length > 0; }

// Works one block in place (the body of orvane_process).
void engine_process(DspEngine& engine, float* left, float* right, std::int32_t frames);

}  // namespace orvane::dsp
