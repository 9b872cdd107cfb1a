#pragma once

// Passes over a run of samples that carry no state from sample to sample, eight samples
// at a time. They are inlined into the chain's per-instruction-set builds.

#include <cfloat>
#include <cstdint>
#include <cstring>

#include "dsp/lane_sections.h"
#include "dsp/soft_clip.h"

namespace orvane::dsp {

#define ORVANE_INLINE __attribute__((always_inline))

inline ORVANE_INLINE void load8(const float* x, Lanes8& v) { std::memcpy(&v, x, sizeof v); }
inline ORVANE_INLINE void store8(float* x, const Lanes8& v) { std::memcpy(x, &v, sizeof v); }

inline ORVANE_INLINE void magnitude8(const Lanes8& v, Lanes8& m) {
  m = reinterpret_cast<Lanes8>(reinterpret_cast<Mask8>(v) & 0x7fffffff);
}

inline ORVANE_INLINE bool any_lane(const Mask8& m) {
  std::int32_t any = 0;
  for (int k = 0; k < 8; ++k) any |= m[k];
  return any != 0;
}

// Replaces every non-finite sample by 0.
inline ORVANE_INLINE void zero_non_finite(float* x, std::int32_t n) {
  std::int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    Lanes8 v, m;
    load8(x + i, v);
    magnitude8(v, m);
    v = m <= FLT_MAX ? v : Lanes8{};
    store8(x + i, v);
  }
  for (; i < n; ++i) x[i] = std::fabs(x[i]) <= FLT_MAX ? x[i] : 0.0f;
}

// Whether any sample's magnitude lies above `limit`.
inline ORVANE_INLINE bool any_above(const float* x, std::int32_t n, float limit) {
  Mask8 above{};
  std::int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    Lanes8 v, m;
    load8(x + i, v);
    magnitude8(v, m);
    above |= m > limit;
  }
  bool any = any_lane(above);
  for (; i < n; ++i) any |= std::fabs(x[i]) > limit;
  return any;
}

// The larger of `peak` and the largest sample magnitude (a NaN never counts).
inline ORVANE_INLINE float peak_magnitude(const float* x, std::int32_t n, float peak) {
  Lanes8 top = {peak, peak, peak, peak, peak, peak, peak, peak};
  std::int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    Lanes8 v, m;
    load8(x + i, v);
    magnitude8(v, m);
    top = m > top ? m : top;
  }
  for (int k = 0; k < 8; ++k) peak = top[k] > peak ? top[k] : peak;
  for (; i < n; ++i) {
    const float m = std::fabs(x[i]);
    peak = m > peak ? m : peak;
  }
  return peak;
}

// soft_clip on every sample; groups of eight within the knee are left as they are.
inline ORVANE_INLINE void soft_clip_all(float* x, std::int32_t n) {
  std::int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    Lanes8 v, m;
    load8(x + i, v);
    magnitude8(v, m);
    if (!any_lane(m > kSoftClipKnee)) continue;
    for (int k = 0; k < 8; ++k) x[i + k] = soft_clip(x[i + k]);
  }
  for (; i < n; ++i) x[i] = soft_clip(x[i]);
}

}  // namespace orvane::dsp
