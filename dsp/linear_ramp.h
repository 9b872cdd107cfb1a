#pragma once

#include <cstdint>

namespace orvane::dsp {

// Moves linearly to its target over `length` samples.
struct LinearRamp {
  float current = 0.0f;
  float target = 0.0f;
  float step = 0.0f;
  std::int32_t remaining = 0;
  std::int32_t length = 0;
};

// Starts a move unless `value` is already the target (a NaN always counts as new).
inline void set_target(LinearRamp& ramp, float value) {
  if (value == ramp.target) return;
  ramp.target = value;
  ramp.remaining = ramp.length;
  ramp.step = (value - ramp.current) / static_cast<float>(ramp.length);
}

// One sample on.
inline float next(LinearRamp& ramp) {
  if (ramp.remaining > 0) {
    ramp.current += ramp.step;
    --ramp.remaining;
  } else {
    ramp.current = ramp.target;
  }
  return ramp.current;
}

// A whole block of `frames` samples on.
inline float advance(LinearRamp& ramp, std::int32_t frames) {
  if (ramp.remaining > 0 && frames < ramp.remaining) {
    ramp.remaining -= frames;
    ramp.current += static_cast<float>(frames) * ramp.step;
  } else {
    ramp.remaining = 0;
    ramp.current = ramp.target;
  }
  return ramp.current;
}

// Sets every field for a ramp of `length` samples resting at `value`.
inline void reset_ramp(LinearRamp& ramp, std::int32_t length, float value) {
  ramp = LinearRamp{value, value, 0.0f, 0, length};
}

}  // namespace orvane::dsp
