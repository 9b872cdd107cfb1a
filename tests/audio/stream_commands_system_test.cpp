// The stream commands against a private sound server: the input is a null sink's monitor fed
// by a tone player, the outputs other null sinks whose monitors parec records. What the
// program's window checks of the same commands (levels, routing, lost and unknown devices)
// lives in window_audio_test.py.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "audio/device_commands.h"
#include "captured_stderr.h"
#include "lib/app/stream_commands.h"
#include "platform/audio/pulse_host.h"
#include "support/child_process.h"
#include "support/pulse_test_server.h"
#include "support/pulse_tools.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::CapturedStderr;
using test::PulseTestServer;

constexpr unsigned kRate = 48000;
const std::string kFeedMonitor = "Monitor of Feed Sink";
// Loaded machines start streams slowly: the waits for what must come are generous.
constexpr auto kGenerous = 30s;

// The first sample of sound, or the end.
std::size_t onset(const std::vector<float>& samples) {
    std::size_t first = 0;
    while (first < samples.size() && std::fabs(samples[first]) < 0.05f) ++first;
    return first;
}

double peak(const std::vector<float>& samples) {
    double peak = 0;
    for (const float sample : samples) peak = std::max(peak, double(std::fabs(sample)));
    return peak;
}

class StreamCommandsOnPulse : public testing::Test {
protected:
    StreamCommandsOnPulse() {
        state.engine = make_engine_handle();
        state.params = std::make_shared<SharedParams>();
        state.playback = make_shared_playback();
    }
    ~StreamCommandsOnPulse() override { stop_stream(state); }

    void SetUp() override {
        ASSERT_TRUE(server.running()) << server.log();
        ASSERT_TRUE(feed.started());
    }

    // What the sink's monitor delivers until `sound_seconds` of sound have come after its onset
    // (a new stream starts to be pulled 0.5 to 1.7 s late).
    std::vector<float> record(const std::string& sink, double sound_seconds) {
        test::SinkRecorder recorder(sink, server.folder() + "/" + sink + "-" + std::to_string(recordings++) + ".f32");
        const auto wanted_samples = static_cast<std::size_t>(2 * sound_seconds * kRate);
        recorder.wait_until([&](const std::vector<float>& samples) {
            return samples.size() - std::min(samples.size(), onset(samples)) >= wanted_samples;
        }, kGenerous);
        return recorder.stop();
    }

    PulseTestServer server{{{"feed", "Feed Sink"}, {"out_a", "Out A"}, {"out_b", "Out B"}}};
    // Plays into the feed until the test ends.
    test::ChildProcess feed{{ORVANE_TONE_PLAYER, "--freq", "1000", "--amplitude", "0.5"},
                            {.environment = {"PULSE_SINK=feed"}}};
    AppState state;
    int recordings = 0;
};

// What the program reports as the default output, and where a start without an output plays,
// both follow the server's default sink.
TEST_F(StreamCommandsOnPulse, DefaultsFollowTheServersDefaultSink) {
    CapturedStderr captured;
    const std::pair<std::string, std::string> defaults[] = {{"out_a", "Out A"}, {"out_b", "Out B"}};
    for (const auto& [sink, name] : defaults) {
        ASSERT_TRUE(server.set_default_sink(sink)) << server.log();
        EXPECT_EQ(get_default_devices(*platform::audio::make_pulse_host())["output"], name);
        ASSERT_TRUE(start_stream(state, kFeedMonitor, std::nullopt).has_value()) << name;
        EXPECT_NE(captured.text().find("device='" + name + "'"), std::string::npos) << name;
        EXPECT_GT(peak(record(sink, 0.3)), 0.2) << name;
    }
}

}  // namespace
}  // namespace orvane
