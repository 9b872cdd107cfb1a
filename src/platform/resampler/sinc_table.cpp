/*
 * Builds the low-pass filter tables that the resampler reads. phase_weights evaluates the windowed
 * sinc in double precision at 129 fractional positions, and dc_gain yields the scale that brings
 * the mean sum of the weights to 1. build_sinc_table stores the first 128 rows in float, each with
 * its differences to the next row. build_phase_table and build_group_table then lay that table out
 * again for ratios with few phases. AlignedFloats allocates and frees with the same 64-byte
 * alignment.
 */
#include "platform/resampler/sinc_table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <numbers>
#include <vector>

namespace orvane {
namespace {

constexpr std::size_t row_alignment = 64;
constexpr double half_length = sinc_length / 2.0;

// Blackman-Harris (four terms) at x in [0, 1], squared.
double squared_blackman_harris(double x) {
    constexpr std::array<double, 4> a{0.35875, 0.48829, 0.14128, 0.01168};
    // cos 2w and cos 3w from cos w (Chebyshev): the table is built on the audio thread.
    const double c = std::cos(2.0 * std::numbers::pi * x);
    // At x = 0.5, c = -1 and the four terms add up to 1, the window's peak.
    const double bh = a[0] - a[1] * c + a[2] * (2.0 * c * c - 1.0) - a[3] * (4.0 * c * c - 3.0) * c;
    return bh * bh;
}

// The windowed sinc at u input frames from its centre, for |u| <= half_length.
double windowed_sinc(double u, double cutoff) {
    const double x = cutoff * u;
    const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    // (u + 64) / 128 maps u = -64 … 64 onto the window's 0 … 1, with u = 0 at its centre; the
    // factor cutoff keeps the area of the narrowed sinc near 1.
    return cutoff * sinc * squared_blackman_harris((u + half_length) / sinc_length);
}

// Weights of every phase 0 ... sinc_oversampling (the last one is phase 0 moved by a frame).
std::vector<double> phase_weights(double cutoff) {
    std::vector<double> weights((sinc_oversampling + 1) * sinc_length);
    for (std::size_t p = 0; p <= sinc_oversampling; ++p) {
        const double f = static_cast<double>(p) / sinc_oversampling;
        for (std::size_t i = 0; i < sinc_length; ++i) {
            // At f = 0, tap 63 gets u = 0, the output's own frame. Row 128 is row 0 moved by one
            // tap and serves only as the next row of row 127.
            const double u = f + (half_length - 1.0) - static_cast<double>(i);
            weights[p * sinc_length + i] = windowed_sinc(u, cutoff);
        }
    }
    return weights;
}

// The mean over the phases of the weights' sum: the filter's gain at 0 Hz.
double dc_gain(const std::vector<double>& weights) {
    double sum = 0.0;
    // Row 128 is left out, since it repeats row 0 shifted by a tap.
    for (std::size_t i = 0; i < sinc_oversampling * sinc_length; ++i) {
        sum += weights[i];
    }
    return sum / sinc_oversampling;
}

}  // namespace

AlignedFloats::AlignedFloats(std::size_t size)
    : data_(static_cast<float*>(::operator new[](size * sizeof(float), std::align_val_t{row_alignment}))) {}

void AlignedFloats::Free::operator()(float* p) const noexcept {
    ::operator delete[](p, std::align_val_t{row_alignment});
}

AlignedFloats build_sinc_table(double cutoff) {
    AlignedFloats table(sinc_oversampling * sinc_row_stride);
    const std::vector<double> weights = phase_weights(cutoff);
    // Dividing by the mean gain keeps a constant input unchanged on average over the phases.
    const double scale = 1.0 / dc_gain(weights);
    for (std::size_t p = 0; p < sinc_oversampling; ++p) {
        float* out = table.data() + p * sinc_row_stride;
        const double* here = weights.data() + p * sinc_length;
        const double* next = here + sinc_length;
        for (std::size_t i = 0; i < sinc_length; ++i) {
            out[i] = static_cast<float>(here[i] * scale);
            out[sinc_length + i] = static_cast<float>((next[i] - here[i]) * scale);
        }
    }
    return table;
}

AlignedFloats build_phase_table(const AlignedFloats& sinc_table, std::uint64_t phases) {
    AlignedFloats table(phases * sinc_length);
    for (std::uint64_t r = 0; r < phases; ++r) {
        // Example with 160 phases: r = 1 gives position 0.8, so row 0 plus 0.8 of its step to row
        // 1. Since r < phases, p stays at most 127.
        const double position = static_cast<double>(r) * sinc_oversampling / static_cast<double>(phases);
        const auto p = static_cast<std::size_t>(position);
        const auto frac = static_cast<float>(position - static_cast<double>(p));
        const float* row = sinc_table.data() + p * sinc_row_stride;
        float* out = table.data() + r * sinc_length;
        for (std::size_t i = 0; i < sinc_length; ++i) {
            out[i] = row[i] + frac * row[sinc_length + i];
        }
    }
    return table;
}

AlignedFloats build_group_table(const AlignedFloats& phase_table, std::uint64_t phases, std::uint64_t step_whole,
                                std::uint64_t step_rem) {
    AlignedFloats table(phases * group_stride);
    // Zeroed first, because each row writes only its sinc_length weights at its shift.
    std::fill(table.data(), table.data() + phases * group_stride, 0.0f);
    for (std::uint64_t r = 0; r < phases; ++r) {
        for (std::uint64_t g = 0; g < group_frames; ++g) {
            const std::uint64_t position = r + g * step_rem;
            // Example for 48000 to 44100 Hz (147 phases, step 1 + 13/147): r = 140 and g = 1 give
            // position 153, so shift 1 + 1 = 2 and phase row 6. With r < phases, g ≤ 3 and
            // step_whole ≤ 4, the shift stays at most 15, and 15 + 128 fits in group_span = 144.
            const std::uint64_t shift = g * step_whole + position / phases;
            const float* row = phase_table.data() + (position % phases) * sinc_length;
            std::copy(row, row + sinc_length, table.data() + r * group_stride + g * group_span + shift);
        }
    }
    return table;
}

}  // namespace orvane
