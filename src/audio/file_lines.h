#pragma once

#include <cstdint>

#include "audio/output_callback_state.h"
#include "shared/realtime.h"

namespace orvane {

// The three file lines appear during the first 120 file blocks of every track.
ORVANE_REALTIME inline bool file_lines_due(const OutputCallbackState& state) { return state.file_cb < 120; }

// The fade-in of a track start lasts 50 ms of output.
ORVANE_REALTIME inline std::uint64_t fade_in_frames(std::uint32_t out_sr) { return out_sr / 20; }

}  // namespace orvane
