/*
 * Runs the engine's signal chain one frame at a time on a DspEngine, so its output can be compared
 * with orvane_process. A call returns at once when bypassed or unprepared. Otherwise it takes a
 * parameter snapshot and designs the block's filters, then walks each frame through the same order
 * of stages. Each side gets the other side's signal, filtered, delayed and scaled by −cross_gain
 * and the expansion ramp. Then come clarity, an optional distance shelf, a shared mid band, the
 * expansion shelf, an optional mid peak and a soft clip, with an optional bass shelf and a second
 * clip last.
 */
#include "reference_chain.h"

#include <cmath>

#include "dsp/block_design.h"
#include "dsp/soft_clip.h"

namespace orvane::dsp::testing {

void reference_process(DspEngine& e, float* left, float* right, std::int32_t frames) {
  if (e.param_block.bypass || !is_prepared(e)) return;
  // A negative count becomes 0, so no samples are read, yet design_block still runs for the empty
  // block.
  const std::int32_t count = frames > 0 ? frames : 0;
  const ParamBlock p = take_finite_params(e);
  design_block(e, p, count);
  const float g = e.cross_gain;
  for (std::int32_t i = 0; i < count; ++i) {
    // Non-finite input samples are treated as silence before they reach any filter state.
    float l = std::isfinite(left[i]) ? left[i] : 0.0f;
    float r = std::isfinite(right[i]) ? right[i] : 0.0f;
    // Both ramps step once per frame, before any filtering, so their value is the same for both
    // channels of that frame.
    const float d = next(e.delay_ramp);
    const float x = next(e.expansion_ramp);
    const float cr = filter_sample(e.cancel_lp6k_to_left,
                                   filter_sample(e.cancel_lp10k_to_left, filter_sample(e.cancel_hp_to_left, r)));
    const float cl = filter_sample(e.cancel_lp6k_to_right,
                                   filter_sample(e.cancel_lp10k_to_right, filter_sample(e.cancel_hp_to_right, l)));
    l = (write_and_read(e.delay_to_left, cr, d) * (-g)) * x + l;
    r = (write_and_read(e.delay_to_right, cl, d) * (-g)) * x + r;
    l = filter_sample(e.clarity_shelf_l, l);
    r = filter_sample(e.clarity_shelf_r, r);
    // The threshold is compared against a float literal, as in the engine: a distance_db of
    // exactly 0.001f skips the shelf and the gain.
    if (e.distance_db > 0.001f) {
      l = filter_sample(e.distance_shelf_l, l) * e.distance_gain;
      r = filter_sample(e.distance_shelf_r, r) * e.distance_gain;
    }
    // The mid band is built from the half-sum of the channels after the cancel, clarity and
    // distance stages. A quarter of it, scaled by the expansion ramp, is added back to each side.
    const float mid = filter_sample(e.mid_lp, filter_sample(e.mid_hp, (r + l) * 0.5f));
    l = mid * (x * 0.25f) + l;
    r = mid * (x * 0.25f) + r;
    l = filter_sample(e.expansion_shelf_l, l);
    r = filter_sample(e.expansion_shelf_r, r);
    // Both the switch and an amount strictly above 0.001f are needed; an amount of 0.001f leaves
    // the mid peak sections unused.
    if (p.mid_comp_on && p.mid_comp_amount > 0.001f) {
      l = filter_sample(e.mid_peak_l, l);
      r = filter_sample(e.mid_peak_r, r);
    }
    l = soft_clip(l);
    r = soft_clip(r);
    // The bass shelf output is clipped a second time, because the shelf can raise a signal that
    // was already clipped.
    if (p.v_bass_on) {
      l = soft_clip(filter_sample(e.v_bass_shelf_l, l));
      r = soft_clip(filter_sample(e.v_bass_shelf_r, r));
    }
    left[i] = l;
    right[i] = r;
  }
}

}  // namespace orvane::dsp::testing
