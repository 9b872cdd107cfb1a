#pragma once

// The once-a-block part of processing: the parameter snapshot and every filter redesign.

#include <cstdint>

#include "dsp/dsp_engine.h"

namespace orvane::dsp {

// The parameter block with each non-finite float replaced by the last finite value given
// for it (which it remembers).
ParamBlock take_finite_params(DspEngine& engine);

// Advances the mode ramp by `frames`, redesigns what the parameters changed and sets the
// expansion ramp's target.
void design_block(DspEngine& engine, const ParamBlock& params, std::int32_t frames);

}  // namespace orvane::dsp
