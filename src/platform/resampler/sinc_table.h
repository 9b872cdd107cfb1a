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

// Output frames computed together from one span of input, and the input frames that span
// covers: room for the sinc of each frame and for how far the frames lie apart.
inline constexpr std::size_t group_frames = 4;
inline constexpr std::size_t group_span = sinc_length + 16;
// Floats of one group's weights: group_frames rows of group_span.
inline constexpr std::size_t group_stride = group_frames * group_span;
// Groups serve steps of up to this many whole input frames per output frame.
inline constexpr std::uint64_t widest_group_step = 4;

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

// For output frames that move step_whole + step_rem / phases input frames on each (step_whole
// at most widest_group_step): for every phase r of a group's first frame, group_frames rows of
// group_span weights over the input from that frame's first input frame on. Row g holds the
// phase table's row for frame g, shifted by the whole frames that frame g lies further on, and
// zeros around it.
AlignedFloats build_group_table(const AlignedFloats& phase_table, std::uint64_t phases, std::uint64_t step_whole,
                                std::uint64_t step_rem);

}  // namespace orvane
