/*
 * Measures when 1 ms clicks arrive at a monitor, timed on the steady clock. play_clicks runs an
 * output stream whose callback writes a click at the start of every second. Each watch stream
 * hands its input blocks to OnsetLog::on_block, which timestamps click onsets. OnsetLog::times
 * publishes those onsets to any other thread through a release/acquire pair on the count.
 * median_latency_ms pairs feed onsets with the onsets on a path. Any set-up failure prints a line
 * and exits the process with status 1.
 */
#include "click_probe.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace orvane::bench {
namespace {

using platform::audio::DevicePtr;
using platform::audio::Host;
using platform::audio::StreamConfig;
using platform::audio::StreamPtr;

constexpr std::uint32_t kClickInterval = kProbeRate;     // one click a second
constexpr std::uint32_t kClickFrames = 48;               // 1 ms
// 48000 / 50 = 960 frames a callback.
constexpr std::uint32_t kFeederBlock = kProbeRate / 50;  // 20 ms
constexpr std::uint32_t kWatchBlock = 128;
// Clicks are written at 0.8 and silence at 0, so any sample above 0.25 counts as part of a click.
constexpr float kThreshold = 0.25f;

[[noreturn]] void give_up(const std::string& what) {
    std::printf("benchmark set-up failed: %s\n", what.c_str());
    std::exit(1);
}

// Never returns null: a missing device ends the process through give_up, which is noreturn, so
// control never falls off the end.
DevicePtr device_named(Host& host, const std::string& name) {
    if (auto device = find_device(host, name)) return device;
    give_up("no device " + name);
}

}  // namespace

DevicePtr find_device(Host& host, const std::string& name) {
    // The first device with exactly this name is moved out of the host's list; a failed or empty
    // list gives null.
    if (auto devices = host.devices())
        for (auto& device : *devices)
            if (device->name() == name) return std::move(device);
    return nullptr;
}

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A frame's time is counted back from the block's end, taken as now. With 128 frames and an onset
// at frame 100, the onset is placed 28 / 48000 s ≈ 0.58 ms before block_end. Only the left channel
// is read. An onset needs more than 4800 quiet frames (0.1 s) before it, so the 48 loud frames of
// one click count once.
void OnsetLog::on_block(std::span<const float> interleaved) {
    const double block_end = now_seconds();
    const std::size_t frames = interleaved.size() / 2;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const bool loud = interleaved[2 * frame] > kThreshold;
        if (loud && quiet_frames_ > kProbeRate / 10) {
            const std::size_t at = count_.load(std::memory_order_relaxed);
            // The log holds at most as many onsets as times_ has entries; later onsets are
            // dropped.
            if (at < times_.size()) {
                times_[at] = block_end - static_cast<double>(frames - frame) / kProbeRate;
                // The release store makes times_[at] visible before the new count. The relaxed
                // load above suffices because only the stream thread writes.
                count_.store(at + 1, std::memory_order_release);
            }
        }
        quiet_frames_ = loud ? 0 : quiet_frames_ + 1;
    }
}

std::vector<double> OnsetLog::times() const {
    // Pairs with the release in on_block, so every entry below count is already written.
    const std::size_t count = count_.load(std::memory_order_acquire);
    return {times_.begin(), times_.begin() + static_cast<std::ptrdiff_t>(count)};
}

StreamPtr play_clicks(Host& host, const std::string& sink) {
    auto stream = device_named(host, sink)->build_output_stream(
        StreamConfig{2, kProbeRate, kFeederBlock},
        [frame = std::uint64_t{0}](std::span<float> out) mutable {
            for (std::size_t i = 0; i < out.size() / 2; ++i, ++frame) {
                // The frame counter lives in the lambda and runs across callbacks. Frames 0 to 47
                // of each 48000 carry 0.8 on both channels.
                const float value = frame % kClickInterval < kClickFrames ? 0.8f : 0.0f;
                out[2 * i] = out[2 * i + 1] = value;
            }
        },
        [](const std::string&) {});
    // The caller keeps the returned stream alive; dropping it ends the clicks.
    if (!stream || !(*stream)->play()) give_up("the feeder does not play");
    return std::move(*stream);
}

StreamPtr watch(Host& host, const std::string& source, OnsetLog& log) {
    // The log is captured by reference and must outlive the stream.
    auto stream = device_named(host, source)->build_input_stream(
        StreamConfig{2, kProbeRate, kWatchBlock}, [&log](std::span<const float> block) { log.on_block(block); },
        [](const std::string&) {});
    if (!stream || !(*stream)->play()) give_up("cannot watch " + source);
    return std::move(*stream);
}

std::optional<double> median_latency_ms(const std::vector<double>& feed, const std::vector<double>& path,
                                        double from, double to) {
    constexpr double interval = static_cast<double>(kClickInterval) / kProbeRate;
    std::vector<double> latencies;
    for (const double sent : feed) {
        if (sent < from || sent >= to) continue;
        // upper_bound needs path in ascending order, as OnsetLog keeps it. It finds the first path
        // onset strictly after the send.
        const auto next = std::upper_bound(path.begin(), path.end(), sent);
        // Only gaps under 0.95 s count, so a click that never arrived is not paired with the next
        // second's click.
        if (next != path.end() && *next - sent < 0.95 * interval) latencies.push_back((*next - sent) * 1000.0);
    }
    if (latencies.empty()) return std::nullopt;
    // Takes the upper middle. With 4 latencies it returns the one at index 2, not the mean of the
    // middle two.
    std::nth_element(latencies.begin(), latencies.begin() + latencies.size() / 2, latencies.end());
    return latencies[latencies.size() / 2];
}

}  // namespace orvane::bench
