#pragma once

#include <optional>
#include <thread>

#include "shared/bounded_channel.h"

namespace orvane {

// Owns one running audio thread. Destroying the handle is the stop signal: it drops the stop
// sender (nothing is ever sent on it), then waits for the thread to end. Lives in
// AppState::audio; neither copied nor moved, so the stop happens exactly once.
class AudioHandle {
public:
    AudioHandle(Sender<Signal> stop_tx, std::thread thread)
        : stop_tx_(std::move(stop_tx)), thread_(std::move(thread)) {}
    ~AudioHandle();
    AudioHandle(const AudioHandle&) = delete;
    AudioHandle& operator=(const AudioHandle&) = delete;

private:
    std::optional<Sender<Signal>> stop_tx_;
    std::thread thread_;
};

}  // namespace orvane
