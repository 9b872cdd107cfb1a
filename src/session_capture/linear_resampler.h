#pragma once

#include <span>
#include <vector>

namespace orvane {

// What the linear converter carries from one chunk to the next: the frames not yet passed
// (interleaved stereo) and the fractional frame position of the next output frame in them.
struct LinearResampleState {
    std::vector<float> pending;
    double position = 0.0;

    void reset() {
        pending.clear();
        position = 0.0;
    }
};

// Converts one chunk of interleaved stereo frames by linear interpolation; ratio is the
// source rate over the target rate. Gives every output frame whose two neighbours have
// arrived; the frame under the position and the one after it wait for the next chunk, so
// consecutive chunks join without a gap or a repeated frame.
std::vector<float> linear_resample(LinearResampleState& state, double ratio,
                                   std::span<const float> chunk);

}  // namespace orvane
