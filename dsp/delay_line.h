#pragma once

#include <cstdint>
#include <vector>

namespace orvane::dsp {

// A ring of past samples read at a fractional delay with linear interpolation.
struct DelayLine {
  std::vector<float> samples;
  std::int32_t write_index = 0;
  std::int32_t length = 0;
};

// Ring length in samples at every rate: delays up to 2560 samples can be read.
inline constexpr std::int32_t kDelayLineLength = 2562;

// Gives the ring its storage (allocates only the first time) and clears it. Throws
// std::bad_alloc when the storage cannot be allocated; the line is then left without length.
void prepare_delay_line(DelayLine& line);

void clear_delay_line(DelayLine& line);

// The delay clamped to what the ring holds, NaN-safe: a delay that is not a number reads 0.
inline float clamp_delay(float delay, std::int32_t length) {
  const float longest = static_cast<float>(length - 2);
  if (!(delay > 0.0f)) return 0.0f;
  return delay > longest ? longest : delay;
}

// Position `back` samples before `index` in a ring of `length` (0 <= back < length).
inline std::int32_t ring_position(std::int32_t index, std::int32_t back, std::int32_t length) {
  const std::int32_t p = index - back;
  return p < 0 ? p + length : p;
}

// Writes x, then reads the ring `delay` samples back (0 is the sample just written).
inline float write_and_read(DelayLine& line, float x, float delay) {
  float* ring = line.samples.data();
  ring[line.write_index] = x;
  const float d = clamp_delay(delay, line.length);
  const auto whole = static_cast<std::int32_t>(d);
  const float fraction = d - static_cast<float>(whole);
  const float a = ring[ring_position(line.write_index, whole, line.length)];
  const float b = ring[ring_position(line.write_index, whole + 1, line.length)];
  line.write_index = line.write_index + 1 == line.length ? 0 : line.write_index + 1;
  return (1.0f - fraction) * a + fraction * b;
}

}  // namespace orvane::dsp
