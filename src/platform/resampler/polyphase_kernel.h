#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane {

// Where one output frame comes from: the first of its sinc_length input frames (an index into
// each channel's input buffer), its table row, and for the interpolation table the fraction of
// the way to the next row.
struct OutputTap {
    std::uint32_t input_offset;
    std::uint32_t row;
    float frac;
};

// Computes count stereo output frames, one per tap, from two planar input buffers and a table
// of sinc_table.h. Runs on the audio thread: no allocation, no locks.
using PolyphaseKernel = void (*)(const float* table, const OutputTap* taps, std::size_t count,
                                 const float* left, const float* right, float* out_left,
                                 float* out_right) noexcept;

enum class TableKind {
    interpolation,  // build_sinc_table: weights interpolated per output
    phase,          // build_phase_table: one ready row per phase; frac is not used
};

enum class VectorWidth {
    best,      // the widest this processor runs: AVX-512, AVX2 with FMA, or 4 lanes
    portable,  // 4 lanes, which every processor runs
};

PolyphaseKernel select_polyphase_kernel(TableKind table, VectorWidth width = VectorWidth::best) noexcept;

}  // namespace orvane
