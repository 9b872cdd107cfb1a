#pragma once

// Signals and measurements for checking a Resampler: test tones, whole-stream conversion and
// least-squares tone fits. Shared by the tests and the benchmark.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "platform/resampler/resampler.h"

namespace orvane::test {

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

// Full-scale white noise, the same for the same seed.
inline std::vector<float> noise(std::size_t frames, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> out(frames);
    for (float& s : out) s = uniform(random);
    return out;
}

inline std::vector<float> sine(double hz, double rate, std::size_t frames, double amplitude) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    }
    return out;
}

// Converts a whole stream: full chunks through process(), the rest through finish().
// Returns empty channels when the resampler refuses a call.
inline Stereo convert_stream(Resampler& resampler, std::span<const float> left, std::span<const float> right) {
    Stereo out;
    std::vector<float> block_left(resampler.max_output_frames());
    std::vector<float> block_right(resampler.max_output_frames());
    const auto append = [&](std::size_t frames) {
        out.left.insert(out.left.end(), block_left.begin(), block_left.begin() + static_cast<std::ptrdiff_t>(frames));
        out.right.insert(out.right.end(), block_right.begin(), block_right.begin() + static_cast<std::ptrdiff_t>(frames));
    };
    std::size_t at = 0;
    for (; at + Resampler::chunk_frames <= left.size(); at += Resampler::chunk_frames) {
        const auto frames = resampler.process(left.subspan(at, Resampler::chunk_frames),
                                              right.subspan(at, Resampler::chunk_frames), block_left, block_right);
        if (!frames) {
            return {};
        }
        append(*frames);
    }
    const auto frames = resampler.finish(left.subspan(at), right.subspan(at), block_left, block_right);
    if (!frames) {
        return {};
    }
    append(*frames);
    return out;
}

struct ToneFit {
    double amplitude;  // of the best-fitting sine at the given frequency
    double residual;   // RMS of what that sine leaves unexplained
};

// Least-squares fit of a cos + b sin at hz to the samples.
inline ToneFit fit_tone(std::span<const float> samples, double hz, double rate) {
    double cc = 0, cs = 0, ss = 0, yc = 0, ys = 0;
    const double w = 2.0 * std::numbers::pi * hz / rate;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double c = std::cos(w * static_cast<double>(i));
        const double s = std::sin(w * static_cast<double>(i));
        cc += c * c;
        cs += c * s;
        ss += s * s;
        yc += samples[i] * c;
        ys += samples[i] * s;
    }
    const double det = cc * ss - cs * cs;
    const double a = (yc * ss - ys * cs) / det;
    const double b = (ys * cc - yc * cs) / det;
    double residual = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double e = samples[i] - (a * std::cos(w * static_cast<double>(i)) + b * std::sin(w * static_cast<double>(i)));
        residual += e * e;
    }
    return {std::hypot(a, b), std::sqrt(residual / static_cast<double>(samples.size()))};
}

inline double rms(std::span<const float> samples) {
    double sum = 0;
    for (const float s : samples) {
        sum += static_cast<double>(s) * s;
    }
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

inline double decibels(double gain) { return 20.0 * std::log10(gain); }

// The samples of a converted stream without its first and last settle frames, where the sinc
// reaches before the start or after the end of the input.
inline std::span<const float> settled(const std::vector<float>& samples, std::size_t settle = 4096) {
    return std::span<const float>(samples).subspan(settle, samples.size() - 2 * settle);
}

// Gain in dB of a tone at hz through a converter from input_rate to output_rate.
inline double tone_gain_db(std::uint32_t input_rate, std::uint32_t output_rate, double hz) {
    auto resampler = Resampler::create(input_rate, output_rate);
    const std::vector<float> tone = sine(hz, input_rate, input_rate, 0.5);  // one second
    const Stereo out = convert_stream(*resampler, tone, tone);
    return decibels(fit_tone(settled(out.left), hz, output_rate).amplitude / 0.5);
}

// How far a tone above the output's Nyquist frequency is pushed down, in dB (positive): all
// that comes out of it is aliasing.
inline double stopband_rejection_db(std::uint32_t input_rate, std::uint32_t output_rate, double hz) {
    auto resampler = Resampler::create(input_rate, output_rate);
    const std::vector<float> tone = sine(hz, input_rate, input_rate, 0.5);
    const Stereo out = convert_stream(*resampler, tone, tone);
    return -decibels(rms(settled(out.left)) / rms(settled(tone)));
}

// Largest minus smallest gain in dB over tones from 20 Hz to highest_hz.
inline double passband_ripple_db(std::uint32_t input_rate, std::uint32_t output_rate, double highest_hz) {
    double low = 1e9;
    double high = -1e9;
    for (double hz = 20.0; hz <= highest_hz; hz *= 1.25) {
        const double gain = tone_gain_db(input_rate, output_rate, hz);
        low = std::min(low, gain);
        high = std::max(high, gain);
    }
    const double top = tone_gain_db(input_rate, output_rate, highest_hz);
    return std::max(high, top) - std::min(low, top);
}

}  // namespace orvane::test
