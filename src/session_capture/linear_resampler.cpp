/*
 * Appends each chunk to the state's pending frames, emits every interpolated frame reachable from
 * the stored position stepping by ratio, then drops the whole frames passed and keeps only the
 * fractional remainder of the position.
 */
#include "session_capture/linear_resampler.h"

#include <algorithm>
#include <cstddef>

namespace orvane {

std::vector<float> linear_resample(LinearResampleState& state, double ratio,
                                   std::span<const float> chunk) {
    std::vector<float>& pending = state.pending;
    pending.insert(pending.end(), chunk.begin(), chunk.end());
    const std::size_t frames = pending.size() / 2;

    std::size_t count = 0;
    if (pending.size() >= 2) {
        // The last output needs frame i0 + 1, hence the minus one. With 5 frames, position 0 and
        // ratio 0.5: 8 outputs at t = 0, 0.5, ..., 3.5; t ends at 4.0, so 4 frames (8 floats) are
        // erased, leaving one frame with position 0.
        const double reachable = (static_cast<double>(frames) - state.position - 1.0) / ratio;
        count = reachable > 0.0 ? static_cast<std::size_t>(reachable) : 0;
    }
    std::vector<float> out;
    out.reserve(2 * count);
    double t = state.position;
    for (std::size_t k = 0; k < count; ++k) {
        const auto i0 = static_cast<std::size_t>(t);
        // Clamping keeps the read inside pending when t lands exactly on the last frame.
        const std::size_t i1 = std::min(i0 + 1, frames - 1);
        const auto f = static_cast<float>(t - static_cast<double>(i0));
        out.push_back(pending[2 * i0] * (1.0f - f) + pending[2 * i1] * f);
        out.push_back(pending[2 * i0 + 1] * (1.0f - f) + pending[2 * i1 + 1] * f);
        t += ratio;
    }

    const auto consumed = static_cast<std::size_t>(t);
    if (consumed > 0) {
        pending.erase(pending.begin(),
                      pending.begin() + static_cast<std::ptrdiff_t>(std::min(2 * consumed, pending.size())));
        t -= static_cast<double>(consumed);
    }
    state.position = t;
    return out;
}

}  // namespace orvane
