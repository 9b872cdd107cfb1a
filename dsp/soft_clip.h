#pragma once

#include <cmath>

namespace orvane::dsp {

inline constexpr float kSoftClipKnee = 0.9f;
inline constexpr float kSoftClipCeiling = 0.9886f;

// Unchanged up to the knee, then a tanh curve that never exceeds the ceiling.
inline float soft_clip(float x) {
  const float magnitude = std::fabs(x);
  if (magnitude <= kSoftClipKnee) return x;
  const float headroom = kSoftClipCeiling - kSoftClipKnee;
  const float shaped = std::tanh(((magnitude - kSoftClipKnee) / headroom) * 1.5f) * headroom + kSoftClipKnee;
  return x < 0.0f ? -shaped : shaped;
}

}  // namespace orvane::dsp
