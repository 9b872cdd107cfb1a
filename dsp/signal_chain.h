#pragma once

// The per-sample part of processing: the cancellation chain, run over a whole block.

#include <cstdint>

#include "dsp/dsp_engine.h"

namespace orvane::dsp {

struct ChainResult {
  float peak = 0.0f;     // largest magnitude after the sub-bass shelves (sub bass on only)
  bool clipped = false;  // a sample exceeded 1.0 before the soft clip
};

// Runs `frames` samples of both channels through the chain in place, with the designs and
// ramps the block preamble left in `engine`. Non-finite input samples count as 0.
ChainResult run_signal_chain(DspEngine& engine, const ParamBlock& params, float* left,
                             float* right, std::int32_t frames);

}  // namespace orvane::dsp
