#pragma once

// A stereo test signal in which every frame names its own position: left is
// ((n mod 32768) - 16384) / 32768, right its negation. Both are exact in float32, so a path
// that carries samples unchanged shows up as one unbroken run of consecutive positions.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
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

// Where the position-coded frames of interleaved stereo `samples` fail to follow one another
// once the silent frames (both channels 0) are left out: for each such place, how many
// frames are missing there (a repeated or older frame shows as nearly 32768, a frame that is
// no position code at all as SIZE_MAX). Silence put in between, as by an underrun, is no
// break by itself. The frame whose code is 0 reads as silence and may be missing.
inline std::vector<std::size_t> position_skips(std::span<const float> samples) {
    std::vector<std::size_t> skips;
    std::optional<long> previous;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        if (samples[i] == 0.0f && samples[i + 1] == 0.0f) continue;
        const double scaled = samples[i] * 32768.0;
        if (samples[i + 1] != -samples[i] || scaled != std::round(scaled)) {
            skips.push_back(SIZE_MAX);
            previous.reset();
            continue;
        }
        const long code = std::lround(scaled) + 16384;
        if (previous) {
            const long missing = (code - *previous - 1 + 32768) % 32768;
            const bool only_the_silent_frame = missing == 1 && (*previous + 1) % 32768 == 16384;
            if (missing != 0 && !only_the_silent_frame) skips.push_back(static_cast<std::size_t>(missing));
        }
        previous = code;
    }
    return skips;
}

}  // namespace orvane::test
