/*
 * Keeps one queue of stereo floats per stream id, kept in a map. add appends to a queue and marks
 * it active. take_mixed chooses how many frames to release, sums that many from every queue into
 * one buffer, and drains them.
 */
#include "session_capture/stream_mixer.h"

#include <algorithm>
#include <limits>

namespace orvane {

void StreamMixer::add(std::uint32_t stream, std::span<const float> stereo) {
    // operator[] creates an empty, active queue for an unknown id; an empty fragment leaves the
    // idle flag as it was.
    Queue& queue = queues_[stream];
    queue.samples.insert(queue.samples.end(), stereo.begin(), stereo.end());
    if (!stereo.empty()) queue.idle = false;
}

void StreamMixer::remove(std::uint32_t stream) { queues_.erase(stream); }

std::vector<float> StreamMixer::take_mixed() {
    std::size_t shortest_active = std::numeric_limits<std::size_t>::max();
    std::size_t longest = 0;
    for (const auto& [id, queue] : queues_) {
        const std::size_t frames = queue.samples.size() / 2;
        if (!queue.idle) shortest_active = std::min(shortest_active, frames);
        longest = std::max(longest, frames);
    }
    // With no active stream, only the lag rule below can release frames.
    if (shortest_active == std::numeric_limits<std::size_t>::max()) shortest_active = 0;
    const std::size_t overdue = longest > max_lag_frames_ ? longest - max_lag_frames_ : 0;
    // With active A at 100 frames, idle B at 0 and a lag of 480, count is 100; with idle A at 1000
    // frames, count is 520.
    const std::size_t count = std::max(shortest_active, overdue);
    if (count == 0) return {};

    std::vector<float> mixed(2 * count, 0.0f);
    for (auto& [id, queue] : queues_) {
        // A shorter queue gives all it has, the rest of its share stays zero, and it becomes idle.
        const std::size_t taken = std::min(queue.samples.size(), 2 * count);
        for (std::size_t i = 0; i < taken; ++i) mixed[i] += queue.samples[i];
        queue.samples.erase(queue.samples.begin(),
                            queue.samples.begin() + static_cast<std::ptrdiff_t>(taken));
        if (taken < 2 * count) queue.idle = true;
    }
    return mixed;
}

}  // namespace orvane
