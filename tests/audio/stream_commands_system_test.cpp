// The stream commands against a private PulseAudio server: the input is a null sink's
// monitor fed by pacat, the output another null sink whose monitor parec records.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "captured_stderr.h"
#include "lib/app/stream_commands.h"
#include "support/pulse_test_server.h"
#include "support/pulse_tools.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::CapturedStderr;
using test::PulseTestServer;

constexpr unsigned kRate = 48000;
constexpr float kPreGain = 0.7079f;  // -3 dB before the engine
const std::string kFeedMonitor = "Monitor of Feed Sink";

// Left 1 kHz at 0.5, right 600 Hz at 0.3, for `seconds`.
std::vector<float> two_tones(double seconds) {
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    std::vector<float> samples(2 * frames);
    for (std::size_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / kRate;
        samples[2 * n] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000 * t));
        samples[2 * n + 1] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 600 * t));
    }
    return samples;
}

struct ChannelLevels {
    double left = 0;
    double right = 0;
    std::size_t frames = 0;
};

// The first sample of sound, or the end.
std::size_t onset(const std::vector<float>& samples) {
    std::size_t first = 0;
    while (first < samples.size() && std::fabs(samples[first]) < 0.05f) ++first;
    return first;
}

// Whether a window holds a run of 16 or more exact zeros: a gap in the recording that a loaded
// machine can cause anywhere in the chain (feeder, server, program). A sine never does it.
bool has_dropout(const std::vector<float>& samples, std::size_t first_frame, std::size_t frames) {
    std::size_t zeros = 0;
    for (std::size_t i = 2 * first_frame; i < 2 * (first_frame + frames); i += 2) {
        zeros = (samples[i] == 0.0f && samples[i + 1] == 0.0f) ? zeros + 1 : 0;
        if (zeros >= 16) return true;
    }
    return false;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// RMS of each channel over the frames from `skip_seconds` after the first sound on: the median
// over 0.1 s windows, leaving out windows with a dropout so that a wrong level still shows in
// every clean window while a gap under load does not pull the figure down.
ChannelLevels levels_after_onset(const std::vector<float>& samples, double skip_seconds, double seconds) {
    const std::size_t first = onset(samples) / 2 + static_cast<std::size_t>(skip_seconds * kRate);
    const std::size_t wanted = static_cast<std::size_t>(seconds * kRate);
    const std::size_t window = kRate / 10;
    std::vector<double> left, right;
    ChannelLevels levels;
    for (std::size_t start = first; start + window <= first + wanted && 2 * (start + window) <= samples.size();
         start += window) {
        if (has_dropout(samples, start, window)) continue;
        double l = 0, r = 0;
        for (std::size_t frame = start; frame < start + window; ++frame) {
            l += double(samples[2 * frame]) * samples[2 * frame];
            r += double(samples[2 * frame + 1]) * samples[2 * frame + 1];
        }
        left.push_back(std::sqrt(l / window));
        right.push_back(std::sqrt(r / window));
        levels.frames += window;
    }
    if (!left.empty()) {
        levels.left = median(left);
        levels.right = median(right);
    }
    return levels;
}

double peak(const std::vector<float>& samples, std::size_t from = 0) {
    double peak = 0;
    for (std::size_t i = from; i < samples.size(); ++i) peak = std::max(peak, double(std::fabs(samples[i])));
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
        ASSERT_TRUE(server.running());
        test::write_f32_file(path("tones.f32"), two_tones(8.0));
        feed.emplace(test::play_f32_file("feed", path("tones.f32")));
        ASSERT_TRUE(feed->started());
    }

    void set_bypass(bool bypass) {
        std::lock_guard guard(state.params->mutex);
        state.params->params.bypass = bypass;
    }

    std::string path(const std::string& name) const { return server.folder() + "/" + name; }

    // What the sink's monitor delivers until `sound_seconds` of sound have come after its
    // onset (a new stream starts to be pulled 0.5 to 1.7 s late), or `limit` has passed.
    std::vector<float> record(const std::string& sink, double sound_seconds,
                              std::chrono::milliseconds limit = 6s) {
        const std::string file = path(sink + "-" + std::to_string(recordings++) + ".f32");
        auto recorder = test::record_sink_monitor(sink, file);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        const auto wanted_samples = static_cast<std::size_t>(2 * sound_seconds * kRate);
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
            const auto samples = test::read_f32_file(file);
            if (samples.size() - std::min(samples.size(), onset(samples)) >= wanted_samples) break;
        }
        recorder.stop();
        return test::read_f32_file(file);
    }

    PulseTestServer server{{{"feed", "Feed Sink"}, {"out_a", "Out A"}, {"out_b", "Out B"}}};
    std::optional<test::ChildProcess> feed;
    AppState state;
    int recordings = 0;
};

TEST_F(StreamCommandsOnPulse, BypassGivesTheInputAtMinusThreeDecibels) {
    set_bypass(true);
    const auto started = start_stream(state, kFeedMonitor, "Out A");
    ASSERT_TRUE(started.has_value()) << started.error();
    const auto out = record("out_a", 2.4);
    const auto levels = levels_after_onset(out, 0.3, 2.0);
    ASSERT_GE(levels.frames, 3 * kRate / 10) << "too little steady sound reached the output";
    EXPECT_NEAR(levels.left / (0.5 / std::sqrt(2.0)), kPreGain, kPreGain * 0.01);
    EXPECT_NEAR(levels.right / (0.3 / std::sqrt(2.0)), kPreGain, kPreGain * 0.01);
}

TEST_F(StreamCommandsOnPulse, ProcessingChangesTheSoundAndKeepsItFiniteAndInRange) {
    set_bypass(false);
    const auto started = start_stream(state, kFeedMonitor, "Out A");
    ASSERT_TRUE(started.has_value()) << started.error();
    const auto out = record("out_a", 2.4);
    const auto levels = levels_after_onset(out, 0.3, 2.0);
    ASSERT_GE(levels.frames, 3 * kRate / 10);
    for (const float sample : out) {
        ASSERT_TRUE(std::isfinite(sample));
        ASSERT_LE(std::fabs(sample), 1.0f);
    }
    const double bypass_left = kPreGain * 0.5 / std::sqrt(2.0);
    const double bypass_right = kPreGain * 0.3 / std::sqrt(2.0);
    const double change = std::fabs(levels.left - bypass_left) / bypass_left +
                          std::fabs(levels.right - bypass_right) / bypass_right;
    EXPECT_GT(change, 0.05) << "left " << levels.left << " right " << levels.right;
}

TEST_F(StreamCommandsOnPulse, SwitchingTheOutputMovesTheSoundAndSilencesTheOldSink) {
    set_bypass(true);
    ASSERT_TRUE(start_stream(state, kFeedMonitor, "Out A").has_value());
    EXPECT_GT(peak(record("out_a", 0.3)), 0.2);
    ASSERT_TRUE(start_stream(state, kFeedMonitor, "Out B").has_value());
    const auto file = path("old-sink.f32");
    auto old_sink = test::record_sink_monitor("out_a", file);
    const auto on_new = record("out_b", 0.3);
    old_sink.stop();
    EXPECT_GT(peak(on_new), 0.2);
    // An idle monitor delivers nothing at all; whatever it did deliver is silence.
    EXPECT_LT(peak(test::read_f32_file(file)), 1e-6);
}

TEST_F(StreamCommandsOnPulse, AnOutputSinkUnloadedMidStreamIsPrintedAndANewStartWorks) {
    const int module = server.add_null_sink({"doomed", "Doomed Sink"});
    ASSERT_GE(module, 0);
    CapturedStderr captured;
    ASSERT_TRUE(start_stream(state, kFeedMonitor, "Doomed Sink").has_value());
    std::this_thread::sleep_for(300ms);
    server.pactl({"unload-module", std::to_string(module)});
    EXPECT_TRUE(captured.wait_for("[ORVANE output] "));
    EXPECT_NE(captured.text().find("[ORVANE output] Entity killed\n"), std::string::npos);
    const auto again = start_stream(state, kFeedMonitor, "Out A");
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_GT(peak(record("out_a", 0.3)), 0.2);
}

TEST_F(StreamCommandsOnPulse, UnknownDevicesAnswerTheirExactTexts) {
    const auto no_input = start_stream(state, "Monitor of Feed", "Out A");
    ASSERT_FALSE(no_input.has_value());
    EXPECT_EQ(no_input.error(), "Input device 'Monitor of Feed' not found");
    const auto no_output = start_stream(state, kFeedMonitor, "out_a");  // the server's name, not the one shown
    ASSERT_FALSE(no_output.has_value());
    EXPECT_EQ(no_output.error(), "Output device 'out_a' not found");
}

TEST_F(StreamCommandsOnPulse, DefaultsFollowTheServersDefaultSink) {
    CapturedStderr captured;
    server.pactl({"set-default-sink", "out_a"});
    ASSERT_TRUE(start_stream(state, kFeedMonitor, std::nullopt).has_value());
    EXPECT_NE(captured.text().find("device='Out A'"), std::string::npos);
    server.pactl({"set-default-sink", "out_b"});
    ASSERT_TRUE(start_stream(state, kFeedMonitor, std::nullopt).has_value());
    EXPECT_NE(captured.text().find("device='Out B'"), std::string::npos);
    EXPECT_GT(peak(record("out_b", 0.3)), 0.2);
}

}  // namespace
}  // namespace orvane
