#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "platform/sessions/capture_format.h"

namespace orvane {

// One sample of the encoding as a float in [-1, 1): integers are scaled by their full range
// (s16 by 2^-15, s24 and s24_32 by 2^-23, s32 by 2^-31), floats pass unchanged.
float decode_sample(const std::byte* sample, SampleEncoding encoding);

// Appends the whole frames of a capture fragment to out as interleaved stereo floats: left and
// right are the channels at the format's left and right positions (left again for a mono
// stream); the other channels are left out. A trailing part frame is ignored.
void append_stereo_frames(std::span<const std::byte> frames, const StreamFormat& format,
                          std::vector<float>& out);

}  // namespace orvane
