/*
 * Runs one block in place. It sets the denormal flags and returns early when bypassed or
 * unprepared. Otherwise it takes the finite parameters, redesigns filters, runs the signal chain,
 * clears any section whose state overflowed, and updates the clip hold and bass meter from what
 * the chain reports. The designs must come before the chain so audio uses this block's parameters,
 * and the state repair comes after it so a non-finite value does not carry into the next block.
 */
#include <cmath>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "dsp/block_design.h"
#include "dsp/dsp_engine.h"
#include "dsp/signal_chain.h"

namespace orvane::dsp {
namespace {

// The MXCSR flush-to-zero and denormals-are-zero bits, set only on SSE builds; elsewhere
// flush_denormals does nothing.
constexpr unsigned kFlushToZero = 1u << 15;
constexpr unsigned kDenormalsAreZero = 1u << 6;

void flush_denormals() {
#if defined(__SSE__)
  // The flags stay set on the calling thread after this returns.
  _mm_setcsr(_mm_getcsr() | kFlushToZero);
  _mm_setcsr(_mm_getcsr() | kDenormalsAreZero);
#endif
}

void update_clip_hold(DspEngine& e, bool clipped, std::int32_t frames) {
  if (clipped) {
    // Clipping restarts a hold of half a second in samples: 24000 at 48000 Hz.
    e.clip_hold = static_cast<std::int32_t>(std::trunc(e.sample_rate * 0.5));
  } else if (e.clip_hold > 0) {
    // Without clipping the hold counts down by the block length and stops at 0.
    e.clip_hold = e.clip_hold - frames > 0 ? e.clip_hold - frames : 0;
  }
}

void update_meter(DspEngine& e, bool v_bass_on, float peak) {
  float target = 0.0f;
  if (v_bass_on) {
    const float scaled = 2.5f * peak;
    // 2.5·peak clamped to 0..1: a peak of 0.2 gives 0.5. The target is 0 while bass is off.
    target = scaled > 0.0f ? (scaled < 1.0f ? scaled : 1.0f) : 0.0f;
  }
  // Rises by 0.35 of the gap per block and falls by 0.05: from 0 toward 0.5, the first step gives
  // 0.175.
  const float rate = target > e.v_bass_smoother ? 0.35f : 0.05f;
  e.v_bass_smoother = e.v_bass_smoother + (target - e.v_bass_smoother) * rate;
  e.v_bass_level = e.v_bass_smoother;
}

// A section driven out of range (an overflow inside the block) starts again from silence;
// the cancellation paths' delay lines go with their sections.
void reset_broken_states(DspEngine& e) {
  bool cancel_broken = false;
  for (Biquad* q : {&e.cancel_hp_to_left, &e.cancel_hp_to_right, &e.cancel_lp10k_to_left,
                    &e.cancel_lp10k_to_right, &e.cancel_lp6k_to_left, &e.cancel_lp6k_to_right}) {
    if (!state_is_finite(*q)) {
      clear_state(*q);
      cancel_broken = true;
    }
  }
  // A broken cancellation section also empties both delay lines, which feed the same paths.
  if (cancel_broken) {
    clear_delay_line(e.delay_to_left);
    clear_delay_line(e.delay_to_right);
  }
  for (Biquad* q : {&e.clarity_shelf_l, &e.clarity_shelf_r, &e.distance_shelf_l,
                    &e.distance_shelf_r, &e.mid_hp, &e.mid_lp, &e.mid_peak_l, &e.mid_peak_r,
                    &e.expansion_shelf_l, &e.expansion_shelf_r, &e.v_bass_shelf_l,
                    &e.v_bass_shelf_r}) {
    if (!state_is_finite(*q)) clear_state(*q);
  }
}

}  // namespace

void engine_process(DspEngine& e, float* left, float* right, std::int32_t frames) {
  flush_denormals();
  // Leaves the buffers untouched and all state frozen, ramps and meter included.
  if (e.param_block.bypass || !is_prepared(e)) return;
  // A negative frame count is treated as 0.
  const std::int32_t count = frames > 0 ? frames : 0;

  const ParamBlock params = take_finite_params(e);
  design_block(e, params, count);
  const ChainResult chain = run_signal_chain(e, params, left, right, count);
  reset_broken_states(e);
  update_clip_hold(e, chain.clipped, count);
  update_meter(e, params.v_bass_on, chain.peak);
}

}  // namespace orvane::dsp
