#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane {

// Where the next output frame lies and how far each output frame moves on. The next frame
// reads sinc_length input frames from `offset` (an index into each channel's input buffer)
// with the sinc's phase rem / denominator of a frame; each frame moves
// step_whole + step_rem / denominator input frames on.
struct PhaseWalk {
    std::uint64_t offset;
    std::uint64_t rem;
    std::uint64_t step_whole;
    std::uint64_t step_rem;
    std::uint64_t denominator;
};

// Computes count stereo output frames along the walk, from two planar input buffers and a
// table of sinc_table.h, and moves the walk past them. Runs on the audio thread: no
// allocation, no locks.
using PolyphaseKernel = void (*)(const float* table, PhaseWalk& walk, std::size_t count, const float* left,
                                 const float* right, float* out_left, float* out_right) noexcept;

enum class TableKind {
    interpolation,  // build_sinc_table: weights interpolated per output frame
    phase,          // build_phase_table with `denominator` phases: row rem is ready
    groups,         // build_group_table: group_frames frames at a time from one span of input,
                    // which reaches group_span - sinc_length frames further than one frame's sinc
};

enum class VectorWidth {
    best,      // the widest this processor runs: AVX-512, AVX2 with FMA, or 4 lanes
    portable,  // 4 lanes, which every processor runs
};

PolyphaseKernel select_polyphase_kernel(TableKind table, VectorWidth width = VectorWidth::best) noexcept;

}  // namespace orvane
