#pragma once

// The measuring side of the live-path benchmark: a feeder that plays a click once a second
// into a sink, in blocks of 20 ms, and watchers that note when click onsets reach a monitor.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/audio_device_layer.h"

namespace orvane::bench {

inline constexpr std::uint32_t kProbeRate = 48000;

// Arrival times of click onsets at one monitor, in seconds on the steady clock.
class OnsetLog {
public:
    OnsetLog() : times_(4096) {}

    // Input stream thread.
    void on_block(std::span<const float> interleaved);
    // Any thread: the onsets noted so far, oldest first.
    std::vector<double> times() const;

private:
    std::vector<double> times_;
    std::atomic<std::size_t> count_{0};
    std::uint64_t quiet_frames_ = 0;
};

// The device of that description, or null when the host has none.
platform::audio::DevicePtr find_device(platform::audio::Host& host, const std::string& name);

// Seconds on the steady clock.
double now_seconds();

// Plays a 1 ms click every second into the sink of that description.
platform::audio::StreamPtr play_clicks(platform::audio::Host& host, const std::string& sink);

// Notes the click onsets that reach the source of that description.
platform::audio::StreamPtr watch(platform::audio::Host& host, const std::string& source, OnsetLog& log);

// The median time, in milliseconds, from each feed onset in [from, to) to the first onset on
// the path less than a click interval later; nothing when no click came through.
std::optional<double> median_latency_ms(const std::vector<double>& feed, const std::vector<double>& path,
                                        double from, double to);

}  // namespace orvane::bench
