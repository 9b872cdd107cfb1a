#include "dsp/signal_chain.h"

#include <cmath>

#include "dsp/soft_clip.h"
#include "dsp/stereo_section.h"

// The chain runs in chunks of up to kChunk frames, stage by stage, so that the recurrences
// of different sections overlap instead of forming one long serial path per sample. Left
// and right sections share one register (lane 0 and lane 1). Each stage does exactly the
// arithmetic of the straightforward per-sample chain, in the same order.

namespace orvane::dsp {
namespace {

constexpr std::int32_t kChunk = 256;

inline float finite_or_zero(float x) { return std::isfinite(x) ? x : 0.0f; }

struct ChunkBuffers {
  Lanes cancel[kChunk];  // lane 0: path into the left output, lane 1: into the right
  float delay[kChunk];
  float expansion[kChunk];
  Lanes stereo[kChunk];  // both channels between the cross-feed and the expansion stages
  float mid[kChunk];
};

// Cleans the input, steps the two ramps and runs the band-limiting of both cancellation
// paths.
void cancellation_stage(DspEngine& e, float* left, float* right, std::int32_t n,
                        ChunkBuffers& buf) {
  StereoSection hp = load_pair(e.cancel_hp_to_left, e.cancel_hp_to_right);
  StereoSection lp10k = load_pair(e.cancel_lp10k_to_left, e.cancel_lp10k_to_right);
  StereoSection lp6k = load_pair(e.cancel_lp6k_to_left, e.cancel_lp6k_to_right);
  LinearRamp delay_ramp = e.delay_ramp;
  LinearRamp expansion_ramp = e.expansion_ramp;
  for (std::int32_t i = 0; i < n; ++i) {
    const float l = finite_or_zero(left[i]);
    const float r = finite_or_zero(right[i]);
    left[i] = l;
    right[i] = r;
    buf.delay[i] = next(delay_ramp);
    buf.expansion[i] = next(expansion_ramp);
    buf.cancel[i] = filter_lanes(lp6k, filter_lanes(lp10k, filter_lanes(hp, Lanes{r, l, 0, 0})));
  }
  store_state(hp, e.cancel_hp_to_left, e.cancel_hp_to_right);
  store_state(lp10k, e.cancel_lp10k_to_left, e.cancel_lp10k_to_right);
  store_state(lp6k, e.cancel_lp6k_to_left, e.cancel_lp6k_to_right);
  e.delay_ramp = delay_ramp;
  e.expansion_ramp = expansion_ramp;
}

// Delays and adds the cancellation, then the clarity and distance shelves; keeps the mid
// signal's input.
void cross_feed_stage(DspEngine& e, float* left, float* right, std::int32_t n, ChunkBuffers& buf) {
  StereoSection clarity = load_pair(e.clarity_shelf_l, e.clarity_shelf_r);
  StereoSection distance = load_pair(e.distance_shelf_l, e.distance_shelf_r);
  float* ring_l = e.delay_to_left.samples.data();
  float* ring_r = e.delay_to_right.samples.data();
  const std::int32_t length = e.delay_to_left.length;
  std::int32_t write_index = e.delay_to_left.write_index;
  const float minus_gain = -e.cross_gain;
  const bool distance_on = e.distance_db > 0.001f;
  const Lanes distance_gain = Lanes{e.distance_gain, e.distance_gain, 0, 0};

  for (std::int32_t i = 0; i < n; ++i) {
    ring_l[write_index] = buf.cancel[i][0];
    ring_r[write_index] = buf.cancel[i][1];
    const float d = clamp_delay(buf.delay[i], length);
    const auto whole = static_cast<std::int32_t>(d);
    const float fraction = d - static_cast<float>(whole);
    const std::int32_t at_a = ring_position(write_index, whole, length);
    const std::int32_t at_b = ring_position(write_index, whole + 1, length);
    write_index = write_index + 1 == length ? 0 : write_index + 1;
    const float delayed_l = (1.0f - fraction) * ring_l[at_a] + fraction * ring_l[at_b];
    const float delayed_r = (1.0f - fraction) * ring_r[at_a] + fraction * ring_r[at_b];

    const float amount = buf.expansion[i];
    Lanes v = {(delayed_l * minus_gain) * amount + left[i],
               (delayed_r * minus_gain) * amount + right[i], 0, 0};
    v = filter_lanes(clarity, v);
    if (distance_on) v = filter_lanes(distance, v) * distance_gain;
    buf.stereo[i] = v;
    buf.mid[i] = (v[1] + v[0]) * 0.5f;
  }
  e.delay_to_left.write_index = write_index;
  e.delay_to_right.write_index = write_index;
  store_state(clarity, e.clarity_shelf_l, e.clarity_shelf_r);
  store_state(distance, e.distance_shelf_l, e.distance_shelf_r);
}

// Band-limits the mid signal.
void mid_band_stage(DspEngine& e, std::int32_t n, ChunkBuffers& buf) {
  Biquad mid_hp = e.mid_hp;
  Biquad mid_lp = e.mid_lp;
  for (std::int32_t i = 0; i < n; ++i) {
    buf.mid[i] = filter_sample(mid_lp, filter_sample(mid_hp, buf.mid[i]));
  }
  e.mid_hp = mid_hp;
  e.mid_lp = mid_lp;
}

// Adds the mid band back, then the expansion shelves and the mid compensation.
void expansion_stage(DspEngine& e, const ParamBlock& p, float* left, float* right,
                     std::int32_t n, const ChunkBuffers& buf) {
  StereoSection expansion = load_pair(e.expansion_shelf_l, e.expansion_shelf_r);
  StereoSection peak = load_pair(e.mid_peak_l, e.mid_peak_r);
  const bool peak_on = p.mid_comp_on && p.mid_comp_amount > 0.001f;
  for (std::int32_t i = 0; i < n; ++i) {
    const float add_back = buf.mid[i] * (buf.expansion[i] * 0.25f);
    Lanes v = Lanes{add_back, add_back, 0, 0} + buf.stereo[i];
    v = filter_lanes(expansion, v);
    if (peak_on) v = filter_lanes(peak, v);
    left[i] = v[0];
    right[i] = v[1];
  }
  store_state(expansion, e.expansion_shelf_l, e.expansion_shelf_r);
  store_state(peak, e.mid_peak_l, e.mid_peak_r);
}

// Clip detection, soft clip, and with the sub bass on its shelves and a second soft clip.
void limiter_stage(DspEngine& e, const ParamBlock& p, float* left, float* right, std::int32_t n,
                   ChainResult& result) {
  bool clipped = false;
  for (std::int32_t i = 0; i < n; ++i) {
    clipped |= (std::fabs(left[i]) > 1.0f) | (std::fabs(right[i]) > 1.0f);
    left[i] = soft_clip(left[i]);
    right[i] = soft_clip(right[i]);
  }
  result.clipped |= clipped;
  if (!p.v_bass_on) return;

  StereoSection shelf = load_pair(e.v_bass_shelf_l, e.v_bass_shelf_r);
  float peak = result.peak;
  for (std::int32_t i = 0; i < n; ++i) {
    const Lanes v = filter_lanes(shelf, Lanes{left[i], right[i], 0, 0});
    const float l = std::fabs(v[0]), r = std::fabs(v[1]);
    peak = l > peak ? l : peak;
    peak = r > peak ? r : peak;
    left[i] = soft_clip(v[0]);
    right[i] = soft_clip(v[1]);
  }
  store_state(shelf, e.v_bass_shelf_l, e.v_bass_shelf_r);
  result.peak = peak;
}

}  // namespace

// Built twice: for any x86-64, and with AVX2 and FMA, picked at load time by the CPU.
__attribute__((target_clones("arch=x86-64-v3", "default")))
ChainResult run_signal_chain(DspEngine& e, const ParamBlock& p, float* left, float* right,
                             std::int32_t frames) {
  ChainResult result;
  ChunkBuffers buf;
  for (std::int32_t start = 0; start < frames; start += kChunk) {
    const std::int32_t n = frames - start < kChunk ? frames - start : kChunk;
    cancellation_stage(e, left + start, right + start, n, buf);
    cross_feed_stage(e, left + start, right + start, n, buf);
    mid_band_stage(e, n, buf);
    expansion_stage(e, p, left + start, right + start, n, buf);
    limiter_stage(e, p, left + start, right + start, n, result);
  }
  return result;
}

}  // namespace orvane::dsp
