#pragma once

#include <span>

#include "audio/output_callback_state.h"
#include "shared/realtime.h"

namespace orvane {

// The live-input path of the output callback: drains the data channel into the jitter buffer
// and fills `block` (interleaved stereo) from it. Silence until the opening level is pending
// (four blocks, the gate, and more when the input comes in bursts: see JitterLevels, measured
// by ArrivalWatch), then one block per callback; an underrun starts the buffering again. The
// buffer opens with the newest frames of the opening level only, and a backlog that stands
// while it plays is cut back to the cushion (see BacklogWatch). When the previous callback
// skipped this path, everything that waited meanwhile is thrown away first. Never allocates;
// frees every chunk it takes.
ORVANE_REALTIME void play_live_input(OutputCallbackState& state, std::span<float> block);

}  // namespace orvane
