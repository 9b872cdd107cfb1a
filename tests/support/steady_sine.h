#pragma once

// A steady sine as a test signal for live audio, and the places where a recording of it
// breaks off: a gap, or a skip of any length but whole periods of the sine.

#include <cstddef>
#include <vector>

namespace orvane::test {

// Interleaved stereo: a second of silence, then `seconds` of a 997 Hz sine at half scale on
// both channels. The silence lets a jitter buffer open before the sine starts.
std::vector<float> stereo_sine(unsigned rate, double seconds);

// The first and one past the last frame of sound on the left channel.
struct SoundSpan {
    std::size_t first = 0;
    std::size_t end = 0;
};

SoundSpan sound_span(const std::vector<float>& samples);

// The frames inside the sound where the sine breaks off, one per break: hits closer than a
// millisecond are one break.
std::vector<std::size_t> breaks_in(const std::vector<float>& samples, unsigned rate);

}  // namespace orvane::test
