#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio/pulse_host.h"
#include "position_code.h"
#include "support/pulse_test_server.h"
#include "support/pulse_tools.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using platform::audio::DevicePtr;
using platform::audio::Host;
using platform::audio::StreamConfig;
using platform::audio::StreamPtr;
using test::PulseTestServer;
using Sinks = std::vector<PulseTestServer::Sink>;

constexpr std::uint32_t kRate = 48000;
// Half a second, fifty blocks, of samples carried unchanged: short enough that a busy
// machine's rare underrun elsewhere in a run of two seconds leaves such a stretch.
constexpr std::size_t kExactFrames = kRate / 2;

DevicePtr device_named(Host& host, const std::string& name) {
    auto devices = host.devices();
    if (!devices) return nullptr;
    for (auto& device : *devices)
        if (device->name() == name) return std::move(device);
    return nullptr;
}

// Polls `done` until it holds or the deadline passes; streams start 0.5 to 1.7 s late.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// What a stream's callbacks saw. The data callbacks write only atomics and a buffer made
// beforehand; the error callback is no real-time code and may lock.
struct Observed {
    explicit Observed(std::size_t capacity_frames = 0) : samples(capacity_frames * 2) {}

    std::atomic<std::size_t> calls{0};
    std::atomic<std::size_t> wrong_sizes{0};
    std::atomic<std::uint64_t> frames{0};
    std::vector<float> samples;  // input streams: what arrived, up to its size

    std::mutex mutex;
    std::vector<std::string> errors;

    platform::audio::OutputDataCallback position_coded_output(std::size_t expected_samples) {
        return [this, expected_samples](std::span<float> out) {
            calls.fetch_add(1);
            if (out.size() != expected_samples) wrong_sizes.fetch_add(1);
            const std::uint64_t first = frames.load();
            test::write_position_code(out, first);
            frames.store(first + out.size() / 2);
        };
    }
    platform::audio::InputDataCallback recording_input(std::size_t expected_samples) {
        return [this, expected_samples](std::span<const float> in) {
            calls.fetch_add(1);
            if (in.size() != expected_samples) wrong_sizes.fetch_add(1);
            const std::uint64_t first = frames.load();
            const std::size_t room = samples.size() - std::min<std::size_t>(samples.size(), first * 2);
            std::copy_n(in.begin(), std::min(room, in.size()), samples.begin() + static_cast<std::ptrdiff_t>(first * 2));
            frames.store(first + in.size() / 2);
        };
    }
    platform::audio::StreamErrorCallback error_log() {
        return [this](const std::string& message) {
            std::lock_guard guard(mutex);
            errors.push_back(message);
        };
    }
    std::vector<std::string> error_texts() {
        std::lock_guard guard(mutex);
        return errors;
    }
};

// A stereo stream of position-coded blocks on `device`, started.
std::expected<StreamPtr, std::string> started_output(const platform::audio::Device& device, Observed& seen) {
    auto stream = device.build_output_stream({2, kRate, std::nullopt}, seen.position_coded_output(960),
                                             seen.error_log());
    if (!stream) return stream;
    if (auto played = (*stream)->play(); !played) return std::unexpected("play: " + played.error());
    return stream;
}

// A private server with one sink, "Test Output", seen as a device by a host of its own.
class PulseOutputStream : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.running()) << server.log();
        device = device_named(*host, "Test Output");
        ASSERT_TRUE(device);
    }

    PulseTestServer server{Sinks{{"out", "Test Output"}}};
    std::unique_ptr<Host> host = platform::audio::make_pulse_host();
    DevicePtr device;
};

TEST_F(PulseOutputStream, DeliversFixedBlocksOnlyWhilePlayingAndTheSinkGetsThemUnchanged) {
    test::SinkRecorder recorder("out", server.folder() + "/monitor.f32");

    Observed seen;
    const StreamConfig config{2, kRate, std::nullopt};
    const std::size_t block_samples = std::size_t{platform::audio::block_frames_of(config)} * 2;
    EXPECT_EQ(block_samples, 960u);  // 10 ms
    auto stream = device->build_output_stream(config, seen.position_coded_output(block_samples), seen.error_log());
    ASSERT_TRUE(stream.has_value()) << stream.error();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(seen.calls.load(), 0u) << "data asked for before play()";

    ASSERT_TRUE((*stream)->play().has_value());
    ASSERT_TRUE(eventually([&] { return seen.frames.load() >= 2 * kRate; })) << seen.frames.load();
    ASSERT_TRUE((*stream)->pause().has_value());
    const std::size_t calls_at_pause = seen.calls.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(seen.calls.load(), calls_at_pause) << "data asked for while paused";
    ASSERT_TRUE((*stream)->play().has_value());
    EXPECT_TRUE(eventually([&] { return seen.calls.load() > calls_at_pause + 10; }));
    stream->reset();
    const auto recorded = recorder.stop();

    EXPECT_EQ(seen.wrong_sizes.load(), 0u);
    EXPECT_TRUE(seen.error_texts().empty());
    // The first ~240 frames of a new stream are not exact; a changed, lost or repeated
    // sample cuts the run.
    EXPECT_GE(test::longest_exact_run(recorded), kExactFrames) << recorded.size() / 2 << " frames recorded";
}

// A loaded machine can hold the data callback up for longer than the whole buffer: the
// server runs dry, and the stream must go on asking for data afterwards, every time, and
// lose nothing of what it was given.
TEST_F(PulseOutputStream, KeepsAskingForDataAfterTheServerRanDryAndThrowsNothingAway) {
    test::SinkRecorder recorder("out", server.folder() + "/monitor.f32");

    Observed seen;
    auto position_coded = seen.position_coded_output(960);
    // Every 20th block is late by 20 to 110 ms, so that the server runs dry at many
    // different points of its own cycle.
    auto late_now_and_then = [&](std::span<float> out) {
        const std::size_t call = seen.calls.load();
        if (call % 20 == 19) std::this_thread::sleep_for(std::chrono::milliseconds(20 + call / 20 % 10 * 10));
        position_coded(out);
    };
    auto stream = device->build_output_stream({2, kRate, std::nullopt}, late_now_and_then, seen.error_log());
    ASSERT_TRUE(stream.has_value()) << stream.error();
    ASSERT_TRUE((*stream)->play().has_value());
    for (int late_block = 0; late_block < 30; ++late_block) {
        const std::size_t before = seen.calls.load();
        ASSERT_TRUE(eventually([&] { return seen.calls.load() >= before + 20; }, 5s))
            << "no data asked for after " << before << " blocks";
    }
    stream->reset();
    auto recorded = recorder.stop();
    EXPECT_TRUE(seen.error_texts().empty());

    // The first ~240 frames of a new stream are not exact.
    const std::size_t settled = std::min<std::size_t>(recorded.size(), 2 * 480);
    const std::span<const float> after_start = std::span<const float>(recorded).subspan(settled);
    EXPECT_GE(after_start.size() / 2, kRate) << "too little recorded";
    // Where the sink starts again after running dry, its monitor misses about 450 frames
    // (the server's own doing, whatever the client writes); any more would be audio the
    // stream threw away. PipeWire may also blend a few frames where the stream resumes
    // (SIZE_MAX: frames that carry no position), which is no loss.
    const bool blends_at_resume = server.server() == test::SoundServer::pipewire;
    for (const std::size_t skipped : test::position_skips(after_start)) {
        if (!(blends_at_resume && skipped == SIZE_MAX)) {
            EXPECT_LE(skipped, 1024u);
        }
    }
}

TEST_F(PulseOutputStream, CarriesTheProgramsApplicationName) {
    Observed seen;
    auto stream = started_output(*device, seen);
    ASSERT_TRUE(stream.has_value()) << stream.error();
    const std::string inputs = server.pactl({"list", "sink-inputs"});
    EXPECT_NE(inputs.find("application.name = \"ORVANE\""), std::string::npos) << inputs;
}

// PulseAudio moves the streams of the old default sink when the default changes, PipeWire
// those that follow the default: a stream that the user put on a device stays there on both.
TEST_F(PulseOutputStream, StaysOnItsSinkWhenTheDefaultChanges) {
    ASSERT_GE(server.add_null_sink({"other", "Other Output"}), 0) << server.log();
    Observed seen;
    auto stream = started_output(*device, seen);
    ASSERT_TRUE(stream.has_value()) << stream.error();
    ASSERT_TRUE(eventually([&] { return seen.calls.load() > 10; }));
    const std::string sinks = server.pactl({"list", "short", "sinks"});
    const std::string out_index = sinks.substr(0, sinks.find('\t'));
    ASSERT_NE(sinks.find(out_index + "\tout\t"), std::string::npos) << sinks;
    const auto on_out = [&] {
        const std::string inputs = server.pactl({"list", "short", "sink-inputs"});
        return inputs.find('\t' + out_index + '\t') != std::string::npos;
    };
    ASSERT_TRUE(on_out()) << server.pactl({"list", "short", "sink-inputs"});

    ASSERT_TRUE(server.set_default_sink("other")) << server.log();
    const std::size_t calls_at_change = seen.calls.load();
    ASSERT_TRUE(eventually([&] { return seen.calls.load() > calls_at_change + 50; }));
    EXPECT_TRUE(on_out()) << server.pactl({"list", "sink-inputs"});
    EXPECT_TRUE(seen.error_texts().empty());
}

TEST(PulseInputStream, CutsAMonitorIntoExactBlocksWithoutLosingAFrame) {
    PulseTestServer server(Sinks{{"feed", "Feed Sink"}});
    ASSERT_TRUE(server.running()) << server.log();
    auto host = platform::audio::make_pulse_host();
    auto device = device_named(*host, "Monitor of Feed Sink");
    ASSERT_TRUE(device);
    const std::string signal = server.folder() + "/signal.f32";
    test::write_f32_file(signal, test::position_coded_signal(4 * kRate));

    Observed seen(8 * kRate);
    constexpr std::uint32_t kBlock = 1024;
    auto stream = device->build_input_stream({2, kRate, kBlock}, seen.recording_input(2 * kBlock), seen.error_log());
    ASSERT_TRUE(stream.has_value()) << stream.error();
    ASSERT_TRUE((*stream)->play().has_value());
    auto player = test::play_f32_file("feed", signal);
    ASSERT_TRUE(player.started());
    ASSERT_TRUE(eventually([&] { return seen.frames.load() >= 2 * kRate; })) << seen.frames.load();
    stream->reset();

    EXPECT_EQ(seen.wrong_sizes.load(), 0u);
    EXPECT_TRUE(seen.error_texts().empty());
    const std::size_t taken = std::min<std::size_t>(seen.frames.load() * 2, seen.samples.size());
    EXPECT_GE(test::longest_exact_run(std::span<const float>(seen.samples).first(taken)), kExactFrames);
}

TEST(PulseStreams, ReportEntityKilledWhenTheirDeviceGoesAway) {
    PulseTestServer server(Sinks{{"main", "Main Sink"}});
    ASSERT_TRUE(server.running()) << server.log();
    const int module = server.add_null_sink({"doomed", "Doomed Sink"});
    ASSERT_GE(module, 0);
    auto host = platform::audio::make_pulse_host();
    auto sink = device_named(*host, "Doomed Sink");
    auto monitor = device_named(*host, "Monitor of Doomed Sink");
    ASSERT_TRUE(sink && monitor);

    Observed out_seen;
    Observed in_seen(4 * kRate);
    auto output = sink->build_output_stream({2, kRate, std::nullopt}, out_seen.position_coded_output(960),
                                            out_seen.error_log());
    auto input = monitor->build_input_stream({2, kRate, 480}, in_seen.recording_input(960), in_seen.error_log());
    ASSERT_TRUE(output.has_value() && input.has_value());
    ASSERT_TRUE((*input)->play().has_value());
    ASSERT_TRUE((*output)->play().has_value());
    ASSERT_TRUE(eventually([&] { return out_seen.calls.load() > 10 && in_seen.calls.load() > 10; }));

    server.pactl({"unload-module", std::to_string(module)});
    ASSERT_TRUE(eventually([&] { return !out_seen.error_texts().empty() && !in_seen.error_texts().empty(); }));
    EXPECT_EQ(out_seen.error_texts(), std::vector<std::string>{"Entity killed"});
    EXPECT_EQ(in_seen.error_texts(), std::vector<std::string>{"Entity killed"});

    const std::size_t calls_after = out_seen.calls.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(out_seen.calls.load(), calls_after);
    EXPECT_EQ((*output)->play().error(), "Entity killed");
    EXPECT_EQ((*output)->pause().error(), "Entity killed");
    output->reset();
    input->reset();

    // The host itself is unharmed.
    EXPECT_TRUE(device_named(*host, "Main Sink"));
}

TEST(PulseStreams, ReportTheServersEndAndBuildNothingOnADeadConnection) {
    std::optional<PulseTestServer> server(std::in_place, Sinks{{"out", "Test Output"}});
    ASSERT_TRUE(server->running()) << server->log();
    auto host = platform::audio::make_pulse_host();
    auto device = device_named(*host, "Test Output");
    ASSERT_TRUE(device);
    Observed seen;
    auto stream = started_output(*device, seen);
    ASSERT_TRUE(stream.has_value()) << stream.error();
    ASSERT_TRUE(eventually([&] { return seen.calls.load() > 5; }));

    server.reset();
    ASSERT_TRUE(eventually([&] { return !seen.error_texts().empty(); }));
    EXPECT_EQ(seen.error_texts(), std::vector<std::string>{"Connection terminated"});

    auto late = device->build_output_stream({2, kRate, std::nullopt}, seen.position_coded_output(960),
                                            seen.error_log());
    ASSERT_FALSE(late.has_value());
    EXPECT_FALSE(late.error().empty());
    stream->reset();
}

TEST(PulseStreams, AServerThatStopsAnsweringFailsACallInsteadOfHoldingIt) {
    PulseTestServer server(Sinks{{"out", "Test Output"}});
    ASSERT_TRUE(server.running()) << server.log();
    auto host = platform::audio::make_pulse_host();
    auto device = device_named(*host, "Test Output");
    ASSERT_TRUE(device);
    Observed seen;
    auto stream = started_output(*device, seen);
    ASSERT_TRUE(stream.has_value()) << stream.error();

    server.freeze();
    // libpulse alone would hold each call for 30 s, and the window and the program's end wait on
    // them: the first call gives up on its own, and the ones after it do not wait again.
    auto calls = std::async(std::launch::async, [&] {
        std::vector<bool> answers{(*stream)->pause().has_value()};
        for (int i = 0; i < 6; ++i) answers.push_back(host->devices().has_value());
        answers.push_back((*stream)->play().has_value());
        return answers;
    });
    const bool answered = calls.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    server.thaw();
    EXPECT_TRUE(answered);
    EXPECT_EQ(calls.get(), std::vector<bool>(8, false));

    // Once the server answers again, so does the program.
    ASSERT_TRUE(eventually([&] { return device_named(*host, "Test Output") != nullptr; }));
    stream->reset();
}

TEST(PulseStreams, RefuseAConfigurationTheServerCannotTake) {
    PulseTestServer server(Sinks{{"out", "Test Output"}});
    ASSERT_TRUE(server.running()) << server.log();
    auto host = platform::audio::make_pulse_host();
    auto device = device_named(*host, "Test Output");
    ASSERT_TRUE(device);
    Observed seen;
    for (const StreamConfig config : {StreamConfig{0, kRate, std::nullopt}, StreamConfig{2, 0, std::nullopt},
                                      StreamConfig{2, 10'000'000, std::nullopt}}) {
        auto stream = device->build_output_stream(config, seen.position_coded_output(0), seen.error_log());
        EXPECT_FALSE(stream.has_value()) << config.channels << " " << config.sample_rate;
    }
    auto wrong_direction = device->build_input_stream({2, kRate, 1024}, seen.recording_input(0), seen.error_log());
    ASSERT_FALSE(wrong_direction.has_value());
    EXPECT_EQ(wrong_direction.error(), "Not an input device");
}

}  // namespace
}  // namespace orvane
