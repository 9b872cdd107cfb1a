#pragma once

#include <cmath>
#include <cstddef>
#include <span>

namespace orvane::test {

// The amplitude of the sine at `frequency` in the samples (a Hann-windowed Goertzel filter):
// 0.1 for a full-length sine of amplitude 0.1, near 0 for a tone far from that frequency.
inline double tone_amplitude(std::span<const float> samples, double frequency, double rate) {
    constexpr double kPi = 3.14159265358979323846;
    const std::size_t n = samples.size();
    if (n < 2) return 0.0;
    const double coefficient = 2.0 * std::cos(2.0 * kPi * frequency / rate);
    double s1 = 0.0, s2 = 0.0, window_sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * kPi * double(i) / double(n - 1));
        window_sum += window;
        const double s0 = window * samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / window_sum;
}

}  // namespace orvane::test
