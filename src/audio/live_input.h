#pragma once

#include <span>

#include "audio/output_callback_state.h"
#include "lib/realtime.h"

namespace orvane {

// The live-input path of the output callback: drains the data channel into the jitter buffer
// and fills `block` (interleaved stereo) from it. Silence until four blocks' worth of frames
// are pending, then one block per callback; an underrun starts the buffering again. When the
// previous callback skipped this path, everything that waited meanwhile is thrown away first.
// May grow `pending` beyond its room for an unusually large chunk; frees every chunk it takes.
ORVANE_REALTIME void play_live_input(OutputCallbackState& state, std::span<float> block);

}  // namespace orvane
