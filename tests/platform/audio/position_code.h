#pragma once

// A stereo test signal in which every frame names its own position: left is
// ((n mod 32768) - 16384) / 32768, right its negation. Both are exact in float32, so a path
// that carries samples unchanged shows up as one unbroken run of consecutive positions.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvane::test {

inline float position_code(std::uint64_t frame) {
    return static_cast<float>(static_cast<int>(frame % 32768) - 16384) / 32768.0f;
}

inline void write_position_code(std::span<float> stereo, std::uint64_t first_frame) {
    for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) {
        stereo[i] = position_code(first_frame + i / 2);
        stereo[i + 1] = -stereo[i];
    }
}

inline std::vector<float> position_coded_signal(std::size_t frames) {
    std::vector<float> samples(frames * 2);
    write_position_code(samples, 0);
    return samples;
}

// The length in frames of the longest stretch of interleaved stereo `samples` in which every
// frame is exactly the frame after the one before it.
inline std::size_t longest_exact_run(std::span<const float> samples) {
    std::size_t longest = 0;
    std::size_t run = 0;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        const float left = samples[i];
        const bool well_formed = samples[i + 1] == -left;
        const bool follows = i >= 2 && run > 0 &&
                             left == position_code(static_cast<std::uint64_t>(
                                         std::lround(samples[i - 2] * 32768.0f) + 16384 + 1));
        run = !well_formed ? 0 : follows ? run + 1 : 1;
        if (run > longest) longest = run;
    }
    return longest;
}

}  // namespace orvane::test
