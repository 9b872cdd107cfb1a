#pragma once

// A straightforward per-sample engine, written as plainly as possible, for comparing the
// chunked, two-lane signal chain against.

#include <cstdint>

#include "dsp/dsp_engine.h"

namespace orvane::dsp::testing {

// orvane_process with the per-sample chain in place of the optimised one.
void reference_process(DspEngine& engine, float* left, float* right, std::int32_t frames);

}  // namespace orvane::dsp::testing
