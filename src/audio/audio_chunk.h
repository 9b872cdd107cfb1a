#pragma once

#include <vector>

#include "shared/bounded_channel.h"

namespace orvane {

// Live input travels from the input callback (or the capture thread) to the output callback
// as chunks of interleaved stereo samples over a bounded channel of this many chunks.
using AudioChunk = std::vector<float>;
inline constexpr std::size_t audio_data_channel_capacity = 64;

}  // namespace orvane
