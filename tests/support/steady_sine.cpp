#include "support/steady_sine.h"

#include <cmath>
#include <numbers>

namespace orvane::test {
namespace {

// A frequency whose period is no whole number of frames at any of the rates, so that a skip
// of any length but a whole second shows as a jump in phase.
constexpr double kSineHz = 997.0;
constexpr double kSineAmplitude = 0.5;
constexpr float kOnsetLevel = 0.05f;
// A continuous sine x obeys x[n-1] + x[n+1] = 2 cos(w) x[n]; a jump in phase or a gap leaves a
// residual of the order of the amplitude at its edges, rounding one of about 1e-6. A server
// that converts rates inside (PipeWire's graph) stays far below this too.
constexpr double kBreakResidual = 0.01;

}  // namespace

std::vector<float> stereo_sine(unsigned rate, double seconds) {
    const std::size_t lead_in = rate;
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> samples(2 * (lead_in + frames), 0.0f);
    for (std::size_t n = 0; n < frames; ++n) {
        const auto value = static_cast<float>(
            kSineAmplitude * std::sin(2 * std::numbers::pi * kSineHz * static_cast<double>(n) / rate));
        samples[2 * (lead_in + n)] = value;
        samples[2 * (lead_in + n) + 1] = value;
    }
    return samples;
}

SoundSpan sound_span(const std::vector<float>& samples) {
    SoundSpan span;
    const std::size_t frames = samples.size() / 2;
    while (span.first < frames && std::fabs(samples[2 * span.first]) < kOnsetLevel) ++span.first;
    span.end = frames;
    while (span.end > span.first && std::fabs(samples[2 * (span.end - 1)]) < kOnsetLevel) --span.end;
    return span;
}

std::vector<std::size_t> breaks_in(const std::vector<float>& samples, unsigned rate) {
    const SoundSpan span = sound_span(samples);
    const double twice_cos = 2 * std::cos(2 * std::numbers::pi * kSineHz / rate);
    const std::size_t edge = rate / 100;  // the fade of the sine's own start and end aside
    std::vector<std::size_t> breaks;
    for (std::size_t n = span.first + edge; n + edge < span.end; ++n) {
        for (std::size_t channel = 0; channel < 2; ++channel) {
            const double before = samples[2 * (n - 1) + channel];
            const double here = samples[2 * n + channel];
            const double after = samples[2 * (n + 1) + channel];
            if (std::fabs(before + after - twice_cos * here) <= kBreakResidual) continue;
            if (breaks.empty() || n - breaks.back() > rate / 1000) breaks.push_back(n);
        }
    }
    return breaks;
}

}  // namespace orvane::test
