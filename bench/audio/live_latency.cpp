// Added latency, CPU and underruns of the live audio path, against PulseAudio's own
// module-loopback in the same run, on a private server.
//
// A probe plays a click every half second into "Feed Sink". The program's stream commands
// run from that sink's monitor to "Ours Sink"; module-loopback runs from the same monitor to
// "Peer Sink". Three probe input streams watch the three monitors; a path's latency is the
// time from a click's arrival at the feed monitor to its arrival at the path's own monitor,
// so the probes' own latencies cancel.
//
// Usage: bench_live_latency [seconds per phase, default 6]

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "lib/app/stream_commands.h"
#include "platform/audio/pulse_host.h"
#include "support/pulse_test_server.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;
using platform::audio::DevicePtr;
using platform::audio::Host;
using platform::audio::StreamConfig;
using platform::audio::StreamPtr;

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kClickInterval = kRate / 2;
constexpr std::uint32_t kClickFrames = 48;
constexpr std::uint32_t kProbeBlock = 128;
constexpr float kThreshold = 0.25f;

DevicePtr device_named(Host& host, const std::string& name) {
    auto devices = host.devices();
    if (!devices) return nullptr;
    for (auto& device : *devices)
        if (device->name() == name) return std::move(device);
    return nullptr;
}

// Arrival times of click onsets at one monitor, in seconds on the steady clock.
class OnsetLog {
public:
    OnsetLog() : times_(4096) {}

    void on_block(std::span<const float> interleaved) {
        const double block_end = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
        const std::size_t frames = interleaved.size() / 2;
        for (std::size_t frame = 0; frame < frames; ++frame) {
            const bool loud = interleaved[2 * frame] > kThreshold;
            if (loud && quiet_frames_ > kRate / 10) {
                const std::size_t at = count_.load(std::memory_order_relaxed);
                if (at < times_.size()) {
                    times_[at] = block_end - static_cast<double>(frames - frame) / kRate;
                    count_.store(at + 1, std::memory_order_release);
                }
            }
            quiet_frames_ = loud ? 0 : quiet_frames_ + 1;
        }
    }

    std::vector<double> times() const {
        const std::size_t count = count_.load(std::memory_order_acquire);
        return {times_.begin(), times_.begin() + static_cast<std::ptrdiff_t>(count)};
    }

private:
    std::vector<double> times_;
    std::atomic<std::size_t> count_{0};
    std::uint64_t quiet_frames_ = 0;
};

StreamPtr watch(Host& host, const std::string& monitor, OnsetLog& log) {
    auto device = device_named(host, monitor);
    if (!device) {
        std::fprintf(stdout, "no device %s\n", monitor.c_str());
        std::exit(1);
    }
    auto stream = device->build_input_stream(
        StreamConfig{2, kRate, kProbeBlock}, [&log](std::span<const float> block) { log.on_block(block); },
        [](const std::string&) {});
    if (!stream || !(*stream)->play()) std::exit(1);
    return std::move(*stream);
}

StreamPtr play_clicks(Host& host) {
    auto device = device_named(host, "Feed Sink");
    if (!device) std::exit(1);
    auto stream = device->build_output_stream(
        StreamConfig{2, kRate, kProbeBlock},
        [frame = std::uint64_t{0}](std::span<float> out) mutable {
            for (std::size_t i = 0; i < out.size() / 2; ++i, ++frame) {
                const float value = frame % kClickInterval < kClickFrames ? 0.8f : 0.0f;
                out[2 * i] = out[2 * i + 1] = value;
            }
        },
        [](const std::string&) {});
    if (!stream || !(*stream)->play()) std::exit(1);
    return std::move(*stream);
}

// Median time from each feed onset to the next onset on the path, in milliseconds.
double median_latency_ms(const std::vector<double>& feed, const std::vector<double>& path) {
    std::vector<double> latencies;
    for (const double sent : feed) {
        const auto next = std::upper_bound(path.begin(), path.end(), sent);
        if (next != path.end() && *next - sent < 0.45) latencies.push_back((*next - sent) * 1000.0);
    }
    if (latencies.empty()) return -1.0;
    std::nth_element(latencies.begin(), latencies.begin() + latencies.size() / 2, latencies.end());
    return latencies[latencies.size() / 2];
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::size_t count_lines_with(const std::string& path, const std::string& word) {
    std::ifstream in(path);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) count += line.find(word) != std::string::npos;
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 6.0;
    const auto phase = std::chrono::duration<double>(seconds);
    test::PulseTestServer server({{"feed", "Feed Sink"}, {"ours", "Ours Sink"}, {"peer", "Peer Sink"}});
    if (!server.running()) return 1;
    const std::string log_path = server.folder() + "/stderr.log";
    std::fflush(stderr);
    const int saved_stderr = dup(STDERR_FILENO);
    if (!std::freopen(log_path.c_str(), "w", stderr)) return 1;

    auto probe_host = platform::audio::make_pulse_host("ORVANE bench probe");
    OnsetLog feed_log, ours_log, peer_log;
    const auto clicks = play_clicks(*probe_host);
    const auto feed_watch = watch(*probe_host, "Monitor of Feed Sink", feed_log);
    const auto ours_watch = watch(*probe_host, "Monitor of Ours Sink", ours_log);
    const auto peer_watch = watch(*probe_host, "Monitor of Peer Sink", peer_log);

    // Phase 1: the probes alone, for the CPU baseline.
    double cpu_start = cpu_seconds();
    std::this_thread::sleep_for(phase);
    const double probe_cpu = cpu_seconds() - cpu_start;

    // Phase 2: both paths.
    AppState state;
    state.engine = make_engine_handle();
    state.params = std::make_shared<SharedParams>();
    state.params->params.bypass = true;
    state.playback = make_shared_playback();
    server.pactl({"load-module", "module-loopback", "source=feed.monitor", "sink=peer"});
    const auto started = start_stream(state, "Monitor of Feed Sink", "Ours Sink");
    if (!started) {
        std::fprintf(stdout, "start_stream failed: %s\n", started.error().c_str());
        return 1;
    }
    const double measured_from = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    cpu_start = cpu_seconds();
    std::this_thread::sleep_for(phase);
    const double ours_cpu = cpu_seconds() - cpu_start - probe_cpu;
    stop_stream(state);

    std::fflush(stderr);
    dup2(saved_stderr, STDERR_FILENO);
    auto feed = feed_log.times();
    std::erase_if(feed, [&](double t) { return t < measured_from + 2.0; });  // streams start late
    const double ours_ms = median_latency_ms(feed, ours_log.times());
    const double peer_ms = median_latency_ms(feed, peer_log.times());

    std::printf("live path, %.0f s per phase, 48 kHz, bypass on\n", seconds);
    std::printf("  added latency, ORVANE:          %7.1f ms  (goal <= 60 ms)\n", ours_ms);
    std::printf("  added latency, module-loopback: %7.1f ms\n", peer_ms);
    std::printf("  ratio ORVANE / module-loopback: %7.2f\n", peer_ms > 0 ? ours_ms / peer_ms : 0.0);
    std::printf("  CPU of the audio path:          %7.2f ms per second of audio\n", ours_cpu * 1000.0 / seconds);
    std::printf("  underrun lines:                 %7zu\n", count_lines_with(log_path, "underrun"));
    return ours_ms > 0 && peer_ms > 0 ? 0 : 1;
}
