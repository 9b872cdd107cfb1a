#pragma once

#include <span>

#include "audio/output_callback_state.h"
#include "shared/realtime.h"

namespace orvane {

// The pre-gain of every block, live or file, before the engine: about -3 dB.
inline constexpr float output_pre_gain = 0.7079f;

// The rest of every block once its source has filled `block` (interleaved stereo): splits it
// into left and right with the pre-gain, hands the engine the parameter snapshot and the block,
// then writes the result back with non-finite samples as 0 and everything else limited to
// -1..1. Grows left and right only for blocks above their room.
ORVANE_REALTIME void process_and_output(OutputCallbackState& state, std::span<float> block);

}  // namespace orvane
