#pragma once

#include <span>

#include "audio/output_callback_state.h"
#include "shared/realtime.h"

namespace orvane {

// The start of a file track, applied to every file block (interleaved stereo): while the gate
// is closed, a block whose peak stays below 0.001 becomes true silence and the first block that
// reaches it opens the gate; from there the fade-in raises the gain from 0 by 1 / (out_sr / 20)
// per frame. Also writes the second file line during a track's first 120 blocks.
ORVANE_REALTIME void apply_track_start_fade(OutputCallbackState& state, std::span<float> block);

}  // namespace orvane
