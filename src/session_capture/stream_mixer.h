#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace orvane {

// Sums the streams of one capture, each a sequence of interleaved stereo frames at the same
// rate, into one sequence. The streams arrive in fragments at slightly different moments, so
// each has a queue; mixed frames are given out as soon as every active stream has delivered
// them. A stream that falls more than max_lag_frames behind the one furthest ahead (paused
// by its application, or just opened) counts as silent for what it has missed and as idle
// until it delivers again, so that it never holds the others back; the added delay is
// therefore at most max_lag_frames, and none with one stream.
class StreamMixer {
public:
    explicit StreamMixer(std::size_t max_lag_frames) : max_lag_frames_(max_lag_frames) {}

    // Appends frames of one stream; an unknown stream joins the mix.
    void add(std::uint32_t stream, std::span<const float> stereo);
    // Forgets a stream and whatever it had not yet given out.
    void remove(std::uint32_t stream);
    void clear() { queues_.clear(); }

    // The frames ready under the rule above, summed; empty when none are.
    std::vector<float> take_mixed();

private:
    struct Queue {
        std::vector<float> samples;
        bool idle = false;
    };

    std::size_t max_lag_frames_;
    std::map<std::uint32_t, Queue> queues_;
};

}  // namespace orvane
