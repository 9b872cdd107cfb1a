#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orvane {

// Number of input frames that one output frame is computed from.
inline constexpr std::size_t sinc_length = 128;
// Table points per input frame of the sinc.
inline constexpr std::size_t sinc_oversampling = 128;
// Floats per row of the interpolation table: the weights of one phase, then their steps to
// the next phase.
inline constexpr std::size_t sinc_row_stride = 2 * sinc_length;

// Floats on cache-line boundaries, so that no vector load of a table row splits a line.
class AlignedFloats {
public:
    explicit AlignedFloats(std::size_t size);

    float* data() noexcept { return data_.get(); }
    const float* data() const noexcept { return data_.get(); }

private:
    struct Free {
        void operator()(float* p) const noexcept;
    };
    std::unique_ptr<float[], Free> data_;
};

// Tables of a low-pass windowed sinc (Blackman-Harris window, squared). An output that lies
// the fraction f of a frame after input frame n is the weighted sum of input frames
// n - 63 ... n + 64; the weights of every f sum to about 1, so a constant passes unchanged.

// The interpolation table: sinc_oversampling rows of sinc_row_stride floats. Row p holds the
// weights for f = p / sinc_oversampling, then how much each weight changes up to row p + 1, so
// that a weight between two table points is row[i] + frac * row[sinc_length + i].
// cutoff: the pass band's edge relative to the input's Nyquist frequency, in (0, 1].
AlignedFloats build_sinc_table(double cutoff);

// For ratios whose output frames fall on only `phases` distinct fractions f = r / phases:
// `phases` rows of sinc_length weights, row r interpolated from the interpolation table.
AlignedFloats build_phase_table(const AlignedFloats& sinc_table, std::uint64_t phases);

}  // namespace orvane
