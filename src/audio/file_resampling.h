#pragma once

#include <cstdint>
#include <span>

#include "audio/output_callback_state.h"
#include "shared/realtime.h"

namespace orvane {

// Makes the converter ready for a track decoded at `decoded_sr` (not out_sr): resets the one
// built for that rate, or builds a new one (the track start's one allocation: the converter and,
// for large ratios, more room in src_out and src_fifo). A rate that cannot be converted, or
// memory that cannot be had for the converter, leaves no converter.
ORVANE_REALTIME void prepare_resampler(OutputCallbackState& state, std::uint32_t decoded_sr);

struct FileRead {
  std::size_t samples_written = 0;  // from the front of the block
  std::uint64_t frames_taken = 0;   // from the ring
};

// Fills `block` with converted audio from the ring through src_fifo. Only whole chunks are
// converted while the decode runs; once it is `done`, the last partial chunk and the converter's
// held-back frames are flushed. Without a converter the ring runs down at the device's pace and
// the block is silent.
ORVANE_REALTIME FileRead read_resampled(OutputCallbackState& state, std::span<float> block, bool done);

}  // namespace orvane
