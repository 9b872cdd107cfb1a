#include "dsp/signal_chain.h"

#include <cmath>

#include "dsp/lane_sections.h"
#include "dsp/sample_passes.h"
#include "dsp/soft_clip.h"

// The filters run as a pipeline across samples. The sixteen sections before the limiter
// sit in two groups of eight lanes, and every step advances all of them by one sample: at
// step t each lane works on its own sample t − offset, taking as input what the lane
// before it produced at step t − 1. The feedback loops of all sections then run side by
// side instead of one after another. A frame leaves the pipeline kDepth steps after it
// entered; each chunk is filled and drained, with idle lanes holding their state.
//
// Group 1 lanes (offset): cancellation high-pass into the left and right outputs (0), the
// 10 kHz low-passes (1), the 6 kHz low-passes (2), the clarity shelves (3), after the
// delay lines and cross-feed of sample t − 3.
// Group 2 lanes (offset): distance shelves (4), mid high-pass (6), mid low-pass (7),
// expansion shelves (9), mid-compensation peaks (10). The mid signal and the add-back are
// worked out one step before the lanes take them (hence the gaps), so that no chain of
// scalar work lies between one step's outputs and the next step's. The first soft clip
// and the sub-bass shelves work on sample t − 11. Clip detection, the sub-bass peak and
// the final soft clip need no state and run over the whole chunk afterwards.

namespace orvane::dsp {
namespace {

constexpr std::int32_t kChunk = 256;
constexpr std::int32_t kDepth = 11;
const Mask8 kGroup1Offsets = {0, 0, 1, 1, 2, 2, 3, 3};
const Mask8 kGroup2Offsets = {4, 4, 6, 7, 9, 9, 10, 10};

inline bool in_chunk(std::int32_t sample, std::int32_t n) { return sample >= 0 && sample < n; }

// Lanes whose sample t − offset lies outside the chunk of n frames.
inline ORVANE_INLINE void idle_lanes(std::int32_t t, std::int32_t n, const Mask8& offsets,
                                     Mask8& idle) {
  const Mask8 sample = t - offsets;
  idle = ~((sample >= 0) & (sample < n));
}

// What the pipeline carries from chunk to chunk.
struct PipelineState {
  LaneSections<Lanes8> group1, group2;
  LaneSections<Lanes4> v_bass;
  std::int32_t write_index;
  float peak = 0.0f;
  bool clipped = false;
};

// Read-only for the whole block.
struct PipelineSetup {
  Mask8 held2;  // group 2 lanes switched off for the whole block
  float* ring_l;
  float* ring_r;
  std::int32_t ring_length;
  float minus_gain;
  float distance_gain;  // 1 while the distance shelves are off
  bool v_bass_on;
};

// Per-sample values worked out before the pipeline runs.
struct ChunkBuffers {
  float expansion[kChunk];
  float fraction[kChunk];       // interpolation weight of the older delay-line sample
  std::int32_t newer[kChunk];   // delay-line positions to interpolate between
  std::int32_t older[kChunk];
  float stereo_l[kChunk];  // both channels after the distance shelves
  float stereo_r[kChunk];
  float before_clip_l[kChunk];  // with the sub bass on: what the clip detection sees
  float before_clip_r[kChunk];
};

// Where sample i of the chunk reads the delay lines, for a delay of d samples.
inline void plan_delay_read(ChunkBuffers& buf, std::int32_t i, float d, std::int32_t write_index,
                            std::int32_t length) {
  const auto whole = static_cast<std::int32_t>(d);
  buf.fraction[i] = d - static_cast<float>(whole);
  buf.newer[i] = ring_position(write_index, whole, length);
  buf.older[i] = ring_position(write_index, whole + 1, length);
}

// Steps the two ramps and works out where each sample reads the delay lines.
void plan_chunk(DspEngine& e, std::int32_t write_index, std::int32_t n, ChunkBuffers& buf) {
  const std::int32_t length = e.delay_to_left.length;
  if (e.delay_ramp.remaining <= 0 && e.expansion_ramp.remaining <= 0) {
    // Both ramps at rest: every sample takes their targets.
    e.delay_ramp.current = e.delay_ramp.target;
    e.expansion_ramp.current = e.expansion_ramp.target;
    const float d = clamp_delay(e.delay_ramp.target, length);
    for (std::int32_t i = 0; i < n; ++i) {
      plan_delay_read(buf, i, d, write_index, length);
      write_index = write_index + 1 == length ? 0 : write_index + 1;
      buf.expansion[i] = e.expansion_ramp.target;
    }
    return;
  }
  for (std::int32_t i = 0; i < n; ++i) {
    plan_delay_read(buf, i, clamp_delay(next(e.delay_ramp), length), write_index, length);
    write_index = write_index + 1 == length ? 0 : write_index + 1;
    buf.expansion[i] = next(e.expansion_ramp);
  }
}

// Runs the chunk's n frames through the pipeline, then the stateless limiter passes.
// Everything that changes per step lives in local variables, so that it stays in
// registers. Built twice: for any x86-64, and with AVX2, picked at load time by the CPU
// (ORVANE_DSP_BASELINE_ONLY builds the first alone, so that tests can run it on any CPU).
#if defined(ORVANE_DSP_BASELINE_ONLY)
#define ORVANE_INSTRUCTION_SETS
#else
#define ORVANE_INSTRUCTION_SETS __attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
ORVANE_INSTRUCTION_SETS
void run_chunk(PipelineState& state, const PipelineSetup& setup, ChunkBuffers& buf,
               float* left, float* right, std::int32_t n) {
  zero_non_finite(left, n);
  zero_non_finite(right, n);

  LaneSections<Lanes8> group1 = state.group1;
  LaneSections<Lanes8> group2 = state.group2;
  LaneSections<Lanes4> v_bass = state.v_bass;
  std::int32_t write_index = state.write_index;
  Lanes8 out1{}, out2{};  // what each lane produced at the previous step
  float mid = 0.0f;       // mid signal of sample t − 6, worked out at the previous step
  float widened_l = 0.0f, widened_r = 0.0f;  // expansion input of sample t − 9, likewise
  const Mask8 held2 = setup.held2;
  float* const ring_l = setup.ring_l;
  float* const ring_r = setup.ring_r;
  const std::int32_t ring_length = setup.ring_length;
  const bool v_bass_on = setup.v_bass_on;

  // Delay lines and cross-feed of sample s; the cancellation signals are the 6 kHz lanes'
  // outputs.
  auto cross_feed = [&](std::int32_t s, float& l, float& r) ORVANE_INLINE {
    ring_l[write_index] = out1[4];
    ring_r[write_index] = out1[5];
    write_index = write_index + 1 == ring_length ? 0 : write_index + 1;
    const float f = buf.fraction[s];
    const float delayed_l = (1.0f - f) * ring_l[buf.newer[s]] + f * ring_l[buf.older[s]];
    const float delayed_r = (1.0f - f) * ring_r[buf.newer[s]] + f * ring_r[buf.older[s]];
    l = (delayed_l * setup.minus_gain) * buf.expansion[s] + left[s];
    r = (delayed_r * setup.minus_gain) * buf.expansion[s] + right[s];
  };

  // Output of sample s; with the sub bass on, its first soft clip and shelves.
  auto finish = [&](std::int32_t s) ORVANE_INLINE {
    float l = out2[6];
    float r = out2[7];
    if (v_bass_on) {
      buf.before_clip_l[s] = l;
      buf.before_clip_r[s] = r;
      if ((std::fabs(l) > kSoftClipKnee) | (std::fabs(r) > kSoftClipKnee)) {
        l = soft_clip(l);
        r = soft_clip(r);
      }
      Lanes4 v = {l, r, 0.0f, 0.0f};
      filter_lanes(v_bass, v);
      l = v[0];
      r = v[1];
    }
    left[s] = l;
    right[s] = r;
  };

  // One pipeline step; while filling or draining, lanes without a sample of this chunk
  // hold their state, and so do the group 2 lanes switched off (kHolding).
  auto step = [&]<bool kFilling, bool kHolding>(std::int32_t t) ORVANE_INLINE {
    const float in_l = !kFilling || t < n ? left[t] : 0.0f;
    const float in_r = !kFilling || t < n ? right[t] : 0.0f;
    float mixed_l = 0.0f, mixed_r = 0.0f;
    if (!kFilling || in_chunk(t - 3, n)) cross_feed(t - 3, mixed_l, mixed_r);

    const Lanes8 fresh2 = {mid, widened_l, widened_r, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};

    const float shelved_l = out2[0] * setup.distance_gain;
    const float shelved_r = out2[1] * setup.distance_gain;
    if (!kFilling || in_chunk(t - 5, n)) {
      buf.stereo_l[t - 5] = shelved_l;
      buf.stereo_r[t - 5] = shelved_r;
    }
    mid = (shelved_r + shelved_l) * 0.5f;
    if (!kFilling || in_chunk(t - 8, n)) {
      const float add_back = out2[3] * (buf.expansion[t - 8] * 0.25f);
      widened_l = add_back + buf.stereo_l[t - 8];
      widened_r = add_back + buf.stereo_r[t - 8];
    }
    if (!kFilling || in_chunk(t - 11, n)) finish(t - 11);

    const Lanes8 fresh1 = {in_r, in_l, mixed_l, mixed_r, 0.0f, 0.0f, 0.0f, 0.0f};
    const Lanes8 carried2 = __builtin_shuffle(out1, out2, Mask8{6, 7, 0, 10, 0, 0, 12, 13});
    Lanes8 in1 = __builtin_shuffle(out1, fresh1, Mask8{8, 9, 0, 1, 2, 3, 10, 11});
    Lanes8 in2 = __builtin_shuffle(carried2, fresh2, Mask8{0, 1, 8, 3, 9, 10, 6, 7});
    if (kFilling) {
      Mask8 idle1, idle2;
      idle_lanes(t, n, kGroup1Offsets, idle1);
      idle_lanes(t, n, kGroup2Offsets, idle2);
      idle2 |= held2;
      filter_lanes(group1, in1, idle1);
      filter_lanes(group2, in2, idle2);
    } else if (kHolding) {
      filter_lanes(group1, in1);
      filter_lanes(group2, in2, held2);
    } else {
      filter_lanes(group1, in1);
      filter_lanes(group2, in2);
    }
    out1 = in1;
    out2 = in2;
  };

  std::int32_t t = 0;
  for (; t < kDepth; ++t) step.template operator()<true, true>(t);
  if (any_lane(held2)) {
    for (; t < n; ++t) step.template operator()<false, true>(t);
  } else {
    for (; t < n; ++t) step.template operator()<false, false>(t);
  }
  for (; t < n + kDepth; ++t) step.template operator()<true, true>(t);

  const float* clip_input_l = v_bass_on ? buf.before_clip_l : left;
  const float* clip_input_r = v_bass_on ? buf.before_clip_r : right;
  state.clipped |= any_above(clip_input_l, n, 1.0f) | any_above(clip_input_r, n, 1.0f);
  if (v_bass_on) state.peak = peak_magnitude(right, n, peak_magnitude(left, n, state.peak));
  soft_clip_all(left, n);
  soft_clip_all(right, n);

  state.group1 = group1;
  state.group2 = group2;
  state.v_bass = v_bass;
  state.write_index = write_index;
}

}  // namespace

ChainResult run_signal_chain(DspEngine& e, const ParamBlock& p, float* left, float* right,
                             std::int32_t frames) {
  Biquad* const group1[8] = {&e.cancel_hp_to_left,    &e.cancel_hp_to_right,
                             &e.cancel_lp10k_to_left, &e.cancel_lp10k_to_right,
                             &e.cancel_lp6k_to_left,  &e.cancel_lp6k_to_right,
                             &e.clarity_shelf_l,      &e.clarity_shelf_r};
  Biquad* const group2[8] = {&e.distance_shelf_l,  &e.distance_shelf_r, &e.mid_hp,
                             &e.mid_lp,            &e.expansion_shelf_l, &e.expansion_shelf_r,
                             &e.mid_peak_l,        &e.mid_peak_r};
  Biquad* const v_bass[2] = {&e.v_bass_shelf_l, &e.v_bass_shelf_r};

  const bool distance_on = e.distance_db > 0.001f;
  const bool peak_on = p.mid_comp_on && p.mid_comp_amount > 0.001f;
  const PipelineSetup setup = {
      Mask8{distance_on ? 0 : -1, distance_on ? 0 : -1, 0, 0, 0, 0, peak_on ? 0 : -1,
            peak_on ? 0 : -1},
      e.delay_to_left.samples.data(),
      e.delay_to_right.samples.data(),
      e.delay_to_left.length,
      -e.cross_gain,
      distance_on ? e.distance_gain : 1.0f,
      p.v_bass_on};
  PipelineState state = {load_lanes<Lanes8>(group1), load_lanes<Lanes8>(group2),
                         load_lanes<Lanes4>(v_bass), e.delay_to_left.write_index};
  ChunkBuffers buf;

  for (std::int32_t start = 0; start < frames; start += kChunk) {
    const std::int32_t n = frames - start < kChunk ? frames - start : kChunk;
    plan_chunk(e, state.write_index, n, buf);
    run_chunk(state, setup, buf, left + start, right + start, n);
  }

  store_lanes(state.group1, group1);
  store_lanes(state.group2, group2);
  store_lanes(state.v_bass, v_bass);
  e.delay_to_left.write_index = state.write_index;
  e.delay_to_right.write_index = state.write_index;
  return {state.peak, state.clipped};
}

}  // namespace orvane::dsp
