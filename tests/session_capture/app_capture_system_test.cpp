// Application capture against a private PulseAudio server, with real playing processes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/audio_thread.h"
#include "goertzel.h"
#include "platform/sessions/system_session_backend.h"
#include "session_capture/app_capture.h"
#include "session_capture/app_sessions.h"
#include "support/child_process.h"
#include "support/pulse_test_server.h"
#include "support/silent_server.h"
#include "support/sink_input_moves.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::HasSubstr;

// Loaded machines start players, streams and captures slowly: the waits for what must come
// are generous.
constexpr auto kGenerous = 30s;

// One run_app_capture on a thread of its own, with the three channels that the audio thread
// would hold and the diagnostic lines kept.
class RunningCapture {
public:
    RunningCapture(std::string app_name, std::uint32_t target_rate) {
        auto data = make_bounded_channel<AudioChunk>(64);
        auto stop = make_bounded_channel<Signal>(1);
        auto ready = make_bounded_channel<CaptureReady>(1);
        data_rx_.emplace(std::move(data.receiver));
        ready_rx_.emplace(std::move(ready.receiver));
        stop_tx_.emplace(std::move(stop.sender));
        options_.print_line = [this](const std::string& line) {
            std::lock_guard lock(lines_mutex_);
            lines_.push_back(line);
        };
        thread_ = std::thread([this, app_name, target_rate, data_tx = std::move(data.sender),
                               stop_rx = std::move(stop.receiver),
                               ready_tx = std::move(ready.sender)]() mutable {
            run_app_capture(app_name, std::move(data_tx), std::move(stop_rx), std::move(ready_tx),
                            target_rate, options_);
            ended_ = true;
        });
    }
    ~RunningCapture() {
        stop_tx_.reset();
        if (thread_.joinable()) thread_.join();
    }

    std::optional<CaptureReady> wait_ready(std::chrono::milliseconds timeout = kGenerous) {
        auto report = ready_rx_->recv_for(timeout);
        if (!report) return std::nullopt;
        return *report;
    }
    bool another_report_waiting() { return ready_rx_->try_recv().has_value(); }

    // The left channel of the next `frames` frames that arrive, after skipping `skip` frames.
    std::vector<float> left_channel(std::size_t frames, std::size_t skip = 0,
                                    std::chrono::milliseconds timeout = kGenerous) {
        std::vector<float> left;
        const auto deadline = Clock::now() + timeout;
        while (left.size() < frames + skip && Clock::now() < deadline) {
            auto chunk = data_rx_->recv_for(50ms);
            if (!chunk) continue;
            for (std::size_t i = 0; i + 1 < chunk->size(); i += 2) left.push_back((*chunk)[i]);
        }
        if (left.size() < frames + skip) return {};
        return {left.begin() + static_cast<std::ptrdiff_t>(skip),
                left.begin() + static_cast<std::ptrdiff_t>(skip + frames)};
    }
    // The first `frames` stereo frames after `skip`, interleaved, that hold no dropout (a run
    // of 16 or more frames of exact zeros, which a loaded machine can cause anywhere between
    // the player and here; a sine never has one), so that a level measured over them is the
    // tone's own.
    std::vector<float> steady_frames(std::size_t frames, std::size_t skip = 0,
                                     std::chrono::milliseconds timeout = kGenerous) {
        std::vector<float> stereo;
        std::size_t clean_start = skip, zeros = 0;
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            auto chunk = data_rx_->recv_for(50ms);
            if (!chunk) continue;
            for (std::size_t i = 0; i + 1 < chunk->size(); i += 2) {
                stereo.insert(stereo.end(), {(*chunk)[i], (*chunk)[i + 1]});
                const std::size_t at = stereo.size() / 2 - 1;
                if (at < skip) continue;
                zeros = (*chunk)[i] == 0.0f && (*chunk)[i + 1] == 0.0f ? zeros + 1 : 0;
                if (zeros >= 16) clean_start = at + 1;
                if (at + 1 - clean_start >= frames)
                    return {stereo.begin() + static_cast<std::ptrdiff_t>(2 * clean_start), stereo.end()};
            }
        }
        return {};
    }
    // The left channel of steady_frames.
    std::vector<float> steady_left_channel(std::size_t frames, std::size_t skip = 0,
                                           std::chrono::milliseconds timeout = kGenerous) {
        return channel_of(steady_frames(frames, skip, timeout), 0);
    }
    static std::vector<float> channel_of(const std::vector<float>& stereo, std::size_t side) {
        std::vector<float> samples;
        for (std::size_t i = side; i < stereo.size(); i += 2) samples.push_back(stereo[i]);
        return samples;
    }
    // `count` steady stretches of `frames` frames one after the other, the first after
    // skipping `skip` frames; empty when one does not come in time.
    std::vector<std::vector<float>> steady_windows(std::size_t count, std::size_t frames, std::size_t skip = 0) {
        std::vector<std::vector<float>> windows;
        for (std::size_t i = 0; i < count; ++i) {
            windows.push_back(steady_left_channel(frames, i == 0 ? skip : 0));
            if (windows.back().empty()) return {};
        }
        return windows;
    }
    void drain() {
        while (data_rx_->try_recv()) {
        }
    }

    bool wait_for_line(const std::string& part, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            if (has_line(part)) return true;
            drain();
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    bool has_line(const std::string& part) {
        std::lock_guard lock(lines_mutex_);
        for (const auto& line : lines_)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    bool any_line_holds_a_control_character() {
        std::lock_guard lock(lines_mutex_);
        for (const auto& line : lines_)
            for (const char c : line)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
        return false;
    }
    std::string lines() {
        std::lock_guard lock(lines_mutex_);
        std::string all;
        for (const auto& line : lines_) all += line + "\n";
        return all;
    }

    // Drops the stop sender and gives how long the thread took to end.
    std::chrono::milliseconds stop() {
        const auto begin = Clock::now();
        stop_tx_.reset();
        thread_.join();
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
    }
    bool ended() const { return ended_; }

private:
    AppCaptureOptions options_;
    std::optional<Receiver<AudioChunk>> data_rx_;
    std::optional<Receiver<CaptureReady>> ready_rx_;
    std::optional<Sender<Signal>> stop_tx_;
    std::mutex lines_mutex_;
    std::vector<std::string> lines_;
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

class AppCaptureOnPulse : public testing::Test {
protected:
    explicit AppCaptureOnPulse(unsigned sink_rate = 48000, unsigned sink_channels = 2,
                               std::string channel_map = {})
        : server({{"first", "First Sink"}}, sink_rate, sink_channels, std::move(channel_map)) {}

    void SetUp() override { ASSERT_TRUE(server.running()) << server.log(); }

    std::unique_ptr<test::ChildProcess> start_player(const std::string& name, double frequency,
                                                     int children = 0, int stagger_ms = 0,
                                                     unsigned rate = 48000) {
        std::vector<std::string> argv{ORVANE_TONE_PLAYER, "--name", name, "--freq",
                                      std::to_string(frequency), "--rate", std::to_string(rate)};
        if (children > 0) argv.insert(argv.end(), {"--children", std::to_string(children)});
        if (stagger_ms > 0) argv.insert(argv.end(), {"--stagger", std::to_string(stagger_ms)});
        return std::make_unique<test::ChildProcess>(argv);
    }

    // A player whose streams can be paused: `playing` that play, then `paused` that start
    // paused; stream i plays (i + 1) times `frequency`.
    std::unique_ptr<test::ChildProcess> start_pausable_player(const std::string& name, double frequency,
                                                              int playing, int paused) {
        return std::make_unique<test::ChildProcess>(std::vector<std::string>{
            ORVANE_PAUSABLE_PLAYER, "--name", name, "--freq", std::to_string(frequency), "--playing",
            std::to_string(playing), "--paused", std::to_string(paused)});
    }

    // Waits until the server has `count` streams.
    void wait_for_streams(std::size_t count) {
        const auto deadline = Clock::now() + kGenerous;
        while (Clock::now() < deadline) {
            if (backend.list_sink_inputs().value_or(std::vector<SinkInput>{}).size() == count) return;
            std::this_thread::sleep_for(20ms);
        }
        FAIL() << "never " << count << " streams:\n" << server.pactl({"list", "sink-inputs"});
    }

    // Waits until the listing offers the application.
    void wait_for_session(const std::string& name) {
        const auto deadline = Clock::now() + kGenerous;
        while (Clock::now() < deadline) {
            if (find_session_pid_by_name(backend, name)) return;
            std::this_thread::sleep_for(20ms);
        }
        FAIL() << "'" << name << "' was never listed:\n" << server.pactl({"list", "sink-inputs"});
    }

    test::PulseTestServer server;
    SystemSessionBackend backend;
};

constexpr unsigned kRate = 48000;
// A tenth of a second of the test tone (amplitude 0.1) gives a Goertzel amplitude of 0.1.
constexpr std::size_t kWindow = 9600;
// A tree's streams are mixed: one that a loaded machine delivers later than the mixer waits for
// is silent for a moment while the others play on, which no dropout shows. Such a moment spoils
// one stretch of a mix, so its levels are the medians over several.
constexpr std::size_t kMixWindows = 5;

double median_amplitude(const std::vector<std::vector<float>>& windows, double frequency) {
    std::vector<double> amplitudes;
    for (const auto& window : windows) amplitudes.push_back(test::tone_amplitude(window, frequency, kRate));
    std::ranges::sort(amplitudes);
    return amplitudes[amplitudes.size() / 2];
}

// Waits until a steady stretch of the capture carries the tone; what arrived before the call
// is thrown away.
bool hears(RunningCapture& capture, double frequency) {
    capture.drain();
    const auto deadline = Clock::now() + kGenerous;
    while (Clock::now() < deadline) {
        const auto window = capture.steady_left_channel(kWindow);
        if (!window.empty() && test::tone_amplitude(window, frequency, kRate) > 0.05) return true;
    }
    return false;
}

TEST_F(AppCaptureOnPulse, CapturesOnlyTheChosenApplication) {
    auto alpha = start_player("Alpha Tone", 440);
    auto beta = start_player("Beta Tone", 1000);
    wait_for_session("Alpha Tone");
    wait_for_session("Beta Tone");

    RunningCapture capture("Alpha Tone", kRate);
    const auto ready = capture.wait_ready();
    ASSERT_TRUE(ready.has_value()) << capture.lines();
    ASSERT_TRUE(ready->has_value()) << ready->error();
    EXPECT_TRUE(capture.has_line("[orvane app-capture] Alpha Tone (pid ")) << capture.lines();
    EXPECT_TRUE(capture.has_line("): 48000 Hz, 2ch")) << capture.lines();

    const auto left = capture.steady_left_channel(kWindow, kRate / 5);
    ASSERT_FALSE(left.empty()) << "no audio arrived\n" << capture.lines();
    EXPECT_NEAR(test::tone_amplitude(left, 440, kRate), 0.1, 0.02);
    EXPECT_LT(test::tone_amplitude(left, 1000, kRate), 0.001);
    EXPECT_FALSE(capture.another_report_waiting());
}

TEST_F(AppCaptureOnPulse, SumsTheStreamsOfAProcessTree) {
    auto tree = start_player("Tone Tree", 440, 2);  // children at 440 and 880 Hz
    wait_for_session("Tone Tree");
    {  // both children's streams must exist before the capture starts
        const auto deadline = Clock::now() + kGenerous;
        while (Clock::now() < deadline && backend.list_sink_inputs().value_or(std::vector<SinkInput>{}).size() < 2)
            std::this_thread::sleep_for(20ms);
    }

    RunningCapture capture("Tone Tree", kRate);
    const auto ready = capture.wait_ready();
    ASSERT_TRUE(ready.has_value() && ready->has_value()) << capture.lines();
    EXPECT_TRUE(capture.has_line("(pid " + std::to_string(tree->pid()) + ")")) << capture.lines();

    const auto windows = capture.steady_windows(kMixWindows, kWindow, kRate / 2);
    ASSERT_FALSE(windows.empty()) << capture.lines();
    EXPECT_NEAR(median_amplitude(windows, 440), 0.1, 0.02);
    EXPECT_NEAR(median_amplitude(windows, 880), 0.1, 0.02);
}

TEST_F(AppCaptureOnPulse, PicksUpAStreamThatTheTreeOpensLater) {
    // The second child (880 Hz) starts playing three seconds after the first.
    auto tree = start_player("Late Opener", 440, 2, 3000);
    wait_for_session("Late Opener");
    RunningCapture capture("Late Opener", kRate);
    ASSERT_TRUE(capture.wait_ready().value_or(std::unexpected("none")).has_value()) << capture.lines();
    const auto early = capture.steady_left_channel(kWindow);
    ASSERT_FALSE(early.empty()) << capture.lines();
    EXPECT_LT(test::tone_amplitude(early, 880, kRate), 0.001);

    // Until the second child's stream exists (its start is later still on a busy machine),
    // and then until the capture has taken it up: the second tone is heard.
    const auto deadline = Clock::now() + kGenerous;
    while (Clock::now() < deadline && backend.list_sink_inputs().value_or(std::vector<SinkInput>{}).size() < 2) {
        capture.drain();
        std::this_thread::sleep_for(20ms);
    }
    bool heard = false;
    while (!heard && Clock::now() < deadline) {
        const auto window = capture.steady_left_channel(kWindow);
        heard = !window.empty() && test::tone_amplitude(window, 880, kRate) > 0.05;
    }
    ASSERT_TRUE(heard) << "the second stream was never captured\n" << capture.lines();
    const auto windows = capture.steady_windows(kMixWindows, kWindow);
    ASSERT_FALSE(windows.empty()) << capture.lines();
    EXPECT_NEAR(median_amplitude(windows, 440), 0.1, 0.02);
    EXPECT_NEAR(median_amplitude(windows, 880), 0.1, 0.02);
}

TEST_F(AppCaptureOnPulse, ReconnectsWhenThePlayerRestarts) {
    auto player = start_player("Phoenix Tone", 440);
    wait_for_session("Phoenix Tone");
    RunningCapture capture("Phoenix Tone", kRate);
    ASSERT_TRUE(capture.wait_ready().value_or(std::unexpected("none")).has_value()) << capture.lines();

    player.reset();
    ASSERT_TRUE(capture.wait_for_line("[orvane] Phoenix Tone session dropped — waiting to reconnect...", kGenerous))
        << capture.lines();
    player = start_player("Phoenix Tone", 550);
    ASSERT_TRUE(capture.wait_for_line(" [reconnected]", kGenerous)) << capture.lines();
    EXPECT_TRUE(capture.has_line("(pid " + std::to_string(player->pid()) + "): 48000 Hz, 2ch [reconnected]"))
        << capture.lines();

    capture.drain();
    const auto left = capture.steady_left_channel(kWindow, kRate / 5);
    ASSERT_FALSE(left.empty()) << capture.lines();
    EXPECT_NEAR(test::tone_amplitude(left, 550, kRate), 0.1, 0.02);
    EXPECT_FALSE(capture.another_report_waiting());
}

// A player that names itself with a line break and a terminal escape is listed and captured
// under that very name, but every line about it shows the name escaped.
TEST_F(AppCaptureOnPulse, ControlCharactersInTheApplicationNameAreEscapedInItsLines) {
    const std::string name = "Forged\n[JS] fake line\x1b[31m";
    const std::string shown = "Forged\\n[JS] fake line\\x1b[31m";
    auto player = start_player(name, 440);
    wait_for_session(name);
    RunningCapture capture(name, kRate);
    ASSERT_TRUE(capture.wait_ready().value_or(std::unexpected("none")).has_value()) << capture.lines();
    EXPECT_TRUE(capture.has_line("[orvane app-capture] " + shown + " (pid " + std::to_string(player->pid()) +
                                 "): 48000 Hz, 2ch"))
        << capture.lines();

    player.reset();
    ASSERT_TRUE(capture.wait_for_line("[orvane] " + shown + " session dropped — waiting to reconnect...", kGenerous))
        << capture.lines();
    player = start_player(name, 550);
    ASSERT_TRUE(capture.wait_for_line(" [reconnected]", kGenerous)) << capture.lines();
    EXPECT_TRUE(capture.has_line("[orvane app-capture] " + shown + " (pid " + std::to_string(player->pid()) +
                                 "): 48000 Hz, 2ch [reconnected]"))
        << capture.lines();
    EXPECT_FALSE(capture.any_line_holds_a_control_character()) << capture.lines();
}

// Both servers move a stream that follows the default sink when the default changes; the
// capture of the moved stream ends, and the stream is taken up again on its new sink.
TEST_F(AppCaptureOnPulse, FollowsTheApplicationToANewDefaultSink) {
    auto player = start_player("Wandering Tone", 440);
    wait_for_session("Wandering Tone");
    RunningCapture capture("Wandering Tone", kRate);
    ASSERT_TRUE(capture.wait_ready().value_or(std::unexpected("none")).has_value()) << capture.lines();
    ASSERT_FALSE(capture.left_channel(960).empty()) << capture.lines();

    ASSERT_GE(server.add_null_sink({"second", "Second Sink"}), 0) << server.log();
    ASSERT_TRUE(server.set_default_sink("second")) << server.log();
    const auto moved = [&] {
        const auto inputs = backend.list_sink_inputs();
        return inputs && inputs->size() == 1 && server.pactl({"list", "short", "sinks"}).find(
            std::to_string(inputs->front().sink) + "\tsecond\t") != std::string::npos;
    };
    const auto deadline = Clock::now() + kGenerous;
    while (!moved() && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(moved()) << server.pactl({"list", "sink-inputs"});

    capture.drain();
    const auto left = capture.steady_left_channel(kWindow, kRate / 2);
    ASSERT_FALSE(left.empty()) << capture.lines();
    EXPECT_NEAR(test::tone_amplitude(left, 440, kRate), 0.1, 0.02);
}

// PulseAudio ends the capture of a stream that moves, also when it moves back to a sink it was
// captured on before; each time it is taken up again where it plays now.
TEST_F(AppCaptureOnPulse, HearsAStreamAgainAfterEachMoveAwayAndBack) {
    auto player = start_player("Roaming Tone", 440);
    wait_for_session("Roaming Tone");
    ASSERT_GE(server.add_null_sink({"second", "Second Sink"}), 0) << server.log();
    RunningCapture capture("Roaming Tone", kRate);
    ASSERT_TRUE(capture.wait_ready().value_or(std::unexpected("none")).has_value()) << capture.lines();
    ASSERT_TRUE(hears(capture, 440)) << capture.lines();

    const auto inputs = backend.list_sink_inputs();
    ASSERT_TRUE(inputs && inputs->size() == 1) << server.pactl({"list", "sink-inputs"});
    const std::string input = std::to_string(inputs->front().index);
    const auto plays_on = [&](const std::string& sink) {
        const auto now = backend.list_sink_inputs();
        return now && now->size() == 1 && server.pactl({"list", "short", "sinks"}).find(
            std::to_string(now->front().sink) + "\t" + sink + "\t") != std::string::npos;
    };
    // PipeWire's session manager carries out a move in its own time, and on a loaded machine
    // now and then not at all: the move is asked for again until it is done.
    const auto move_to = [&](const std::string& sink) {
        const auto deadline = Clock::now() + kGenerous;
        for (auto asked = Clock::time_point{}; !plays_on(sink) && Clock::now() < deadline;) {
            if (Clock::now() - asked > 1s) {
                server.pactl({"move-sink-input", input, sink});
                asked = Clock::now();
            }
            std::this_thread::sleep_for(20ms);
        }
        return plays_on(sink);
    };
    for (int round = 1; round <= 2; ++round) {
        for (const std::string sink : {"second", "first"}) {
            ASSERT_TRUE(move_to(sink)) << server.pactl({"list", "sink-inputs"});
            EXPECT_TRUE(hears(capture, 440)) << "round " << round << ", on " << sink << "\n" << capture.lines();
        }
    }
    // Away and straight back, as when the output is switched to headphones and back: the stream
    // is back where its capture ended before the capture looks again.
    ASSERT_TRUE(test::move_sink_input_in_one_go(inputs->front().index, {"second", "first"}));
    ASSERT_TRUE(move_to("first")) << server.pactl({"list", "sink-inputs"});
    EXPECT_TRUE(hears(capture, 440)) << "after a quick move\n" << capture.lines();
}

// A paused stream is listed, so its application can be chosen: the choice succeeds, and what
// plays is heard, also what starts to play later.
TEST_F(AppCaptureOnPulse, CapturesAnApplicationWhoseOnlyStreamIsPaused) {
    auto player = start_pausable_player("Resting Tone", 440, 0, 1);
    wait_for_session("Resting Tone");
    RunningCapture capture("Resting Tone", kRate);
    const auto ready = capture.wait_ready();
    ASSERT_TRUE(ready.has_value()) << capture.lines();
    ASSERT_TRUE(ready->has_value()) << ready->error() << "\n" << capture.lines();
    EXPECT_TRUE(capture.has_line("[orvane app-capture] Resting Tone (pid ")) << capture.lines();

    player->signal(SIGUSR1);
    EXPECT_TRUE(hears(capture, 440)) << capture.lines();
}

TEST_F(AppCaptureOnPulse, APausedStreamDoesNotHoldBackThePlayingOne) {
    auto player = start_pausable_player("Half Paused", 440, 1, 1);  // 440 Hz plays, 880 Hz waits
    wait_for_session("Half Paused");
    wait_for_streams(2);
    RunningCapture capture("Half Paused", kRate);
    const auto ready = capture.wait_ready();
    ASSERT_TRUE(ready.has_value()) << capture.lines();
    ASSERT_TRUE(ready->has_value()) << ready->error() << "\n" << capture.lines();
    ASSERT_TRUE(hears(capture, 440)) << capture.lines();

    player->signal(SIGUSR1);
    ASSERT_TRUE(hears(capture, 880)) << capture.lines();
    const auto windows = capture.steady_windows(kMixWindows, kWindow);
    ASSERT_FALSE(windows.empty()) << capture.lines();
    EXPECT_NEAR(median_amplitude(windows, 440), 0.1, 0.02);
    EXPECT_NEAR(median_amplitude(windows, 880), 0.1, 0.02);
}

TEST_F(AppCaptureOnPulse, APausedStreamOpenedDuringCaptureJoinsWhenItPlays) {
    auto player = start_pausable_player("Tab Opener", 440, 1, 0);
    wait_for_session("Tab Opener");
    RunningCapture capture("Tab Opener", kRate);
    ASSERT_TRUE(capture.wait_ready().value_or(std::unexpected("none")).has_value()) << capture.lines();
    ASSERT_TRUE(hears(capture, 440)) << capture.lines();

    player->signal(SIGUSR2);  // a second stream, 880 Hz, paused
    wait_for_streams(2);
    EXPECT_TRUE(hears(capture, 440)) << capture.lines();
    player->signal(SIGUSR1);
    EXPECT_TRUE(hears(capture, 880)) << capture.lines();
    EXPECT_FALSE(capture.has_line("session dropped")) << capture.lines();
}

// The ready report must come while the audio thread still waits for it (kLoopbackReadyWait),
// or the user is told of a time-out instead of why: the reports are waited for as it waits.
TEST_F(AppCaptureOnPulse, TellsAnIdleApplicationFromOneThatIsNotRunning) {
    // "sleep" is named "Sleep" by its executable, and plays nothing.
    test::ChildProcess idle({"sleep", "60"});
    const auto sleep_runs = [&] {
        const ProcessSnapshot processes = backend.snapshot_processes();
        const auto found = processes.find(static_cast<std::uint32_t>(idle.pid()));
        return found != processes.end() && found->second.exe_name == "sleep";
    };
    for (const auto deadline = Clock::now() + kGenerous; !sleep_runs() && Clock::now() < deadline;)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(sleep_runs());
    struct Case {
        std::string app_name;
        std::string text;
    };
    for (const Case& c : {Case{"Sleep", open_but_not_playing_text("Sleep")},
                          Case{"Nobody Here", not_running_text("Nobody Here")},
                          Case{"", not_running_text("")}}) {
        RunningCapture capture(c.app_name, kRate);
        const auto ready = capture.wait_ready(kLoopbackReadyWait);
        ASSERT_TRUE(ready.has_value()) << c.app_name;
        ASSERT_FALSE(ready->has_value()) << c.app_name;
        EXPECT_EQ(ready->error(), c.text);
    }
    EXPECT_EQ(open_but_not_playing_text("Sleep"),
              "'Sleep' is open but not playing audio — start playback first, then try again");
    EXPECT_EQ(not_running_text("Nobody Here"), "'Nobody Here' is not running");
}

// A capture that sits out one of its own waits without looking at the stop channel takes at
// least the shortest of them, the second between two looks for a lost application; one that
// looks ends within about kStopCheckInterval.
constexpr auto kShortestOwnWait = 1s;

TEST_F(AppCaptureOnPulse, EndsSoonAfterTheStopSenderIsDropped) {
    auto player = start_player("Stoppable Tone", 440);
    wait_for_session("Stoppable Tone");
    {
        RunningCapture capture("Stoppable Tone", kRate);
        ASSERT_TRUE(capture.wait_ready().value_or(std::unexpected("none")).has_value());
        ASSERT_FALSE(capture.left_channel(960).empty());
        EXPECT_LT(capture.stop(), kShortestOwnWait);
    }
    {  // also while it waits for a lost application to come back
        RunningCapture capture("Stoppable Tone", kRate);
        ASSERT_TRUE(capture.wait_ready().value_or(std::unexpected("none")).has_value());
        player.reset();
        ASSERT_TRUE(capture.wait_for_line("session dropped", kGenerous)) << capture.lines();
        EXPECT_LT(capture.stop(), kShortestOwnWait);
    }
}

struct SinkLayout {
    unsigned channels;
    std::string channel_map;
};

void PrintTo(const SinkLayout& layout, std::ostream* out) {
    *out << layout.channels << " channels, " << layout.channel_map;
}

class AppCaptureOnSurroundSinks : public AppCaptureOnPulse, public testing::WithParamInterface<SinkLayout> {
protected:
    AppCaptureOnSurroundSinks() : AppCaptureOnPulse(kRate, GetParam().channels, GetParam().channel_map) {}
};

// The server plays a stereo application into every channel of a surround sink; its left and
// right come back from the sink's own front left and front right, each at its level.
TEST_P(AppCaptureOnSurroundSinks, KeepsTheApplicationsLeftAndRightApart) {
    test::ChildProcess player({ORVANE_TONE_PLAYER, "--name", "Split Tone", "--freq", "440", "--right-freq", "1000"});
    wait_for_session("Split Tone");
    RunningCapture capture("Split Tone", kRate);
    const auto ready = capture.wait_ready();
    ASSERT_TRUE(ready.has_value()) << capture.lines();
    ASSERT_TRUE(ready->has_value()) << ready->error() << "\n" << capture.lines();
    EXPECT_TRUE(capture.has_line("): 48000 Hz, " + std::to_string(GetParam().channels) + "ch")) << capture.lines();

    const auto frames = capture.steady_frames(kWindow, kRate / 5);
    ASSERT_FALSE(frames.empty()) << "no audio arrived\n" << capture.lines();
    const auto left = RunningCapture::channel_of(frames, 0);
    const auto right = RunningCapture::channel_of(frames, 1);
    EXPECT_NEAR(test::tone_amplitude(left, 440, kRate), 0.1, 0.02);
    EXPECT_LT(test::tone_amplitude(left, 1000, kRate), 0.005);
    EXPECT_NEAR(test::tone_amplitude(right, 1000, kRate), 0.1, 0.02);
    EXPECT_LT(test::tone_amplitude(right, 440, kRate), 0.005);
}

INSTANTIATE_TEST_SUITE_P(Layouts, AppCaptureOnSurroundSinks,
                         testing::Values(SinkLayout{2, "stereo"}, SinkLayout{4, "surround-40"},
                                         SinkLayout{6, "surround-51"}, SinkLayout{8, "surround-71"}),
                         [](const auto& info) { return "Channels" + std::to_string(info.param.channels); });

TEST(AppCaptureWithoutServer, ReportsWhyBeforeTheAudioThreadGivesUp) {
    const test::SilentServer silent;
    ASSERT_TRUE(silent.listening());
    struct Case {
        std::string server;
        std::string text_part;
    };
    for (const Case& c : {Case{silent.nobody_address(), "cannot connect to the PulseAudio server"},
                          Case{silent.address(), "did not answer"}}) {
        AppCaptureOptions options;
        options.server = c.server;
        auto data = make_bounded_channel<AudioChunk>(64);
        auto stop = make_bounded_channel<Signal>(1);
        auto ready = make_bounded_channel<CaptureReady>(1);
        std::thread thread([&, data_tx = std::move(data.sender), stop_rx = std::move(stop.receiver),
                            ready_tx = std::move(ready.sender)]() mutable {
            run_app_capture("Any Player", std::move(data_tx), std::move(stop_rx), std::move(ready_tx),
                            kRate, options);
        });
        const auto report = ready.receiver.recv_for(kLoopbackReadyWait);
        thread.join();
        ASSERT_TRUE(report.has_value()) << c.server;
        ASSERT_FALSE(report->has_value());
        EXPECT_THAT(report->error(), testing::StartsWith("Process loopback activation failed: "));
        EXPECT_THAT(report->error(), HasSubstr(c.text_part));
    }
}

class AppCaptureAt44100 : public AppCaptureOnPulse {
protected:
    AppCaptureAt44100() : AppCaptureOnPulse(44100) {}
};

TEST_F(AppCaptureAt44100, ConvertsTheMixRateToTheOutputRate) {
    // Played at the sink's own rate, so that the sink stays at 44.1 kHz.
    auto player = start_player("Converted Tone", 440, 0, 0, 44100);
    wait_for_session("Converted Tone");
    RunningCapture capture("Converted Tone", kRate);
    ASSERT_TRUE(capture.wait_ready().value_or(std::unexpected("none")).has_value()) << capture.lines();
    EXPECT_TRUE(capture.has_line("): 44100 Hz, 2ch")) << capture.lines();

    // Read at 48 kHz, the tone is still at 440 Hz; unconverted it would sit at 479 Hz.
    const auto left = capture.steady_left_channel(kWindow, kRate / 5);
    ASSERT_FALSE(left.empty()) << capture.lines();
    EXPECT_NEAR(test::tone_amplitude(left, 440, kRate), 0.1, 0.02);
    EXPECT_LT(test::tone_amplitude(left, 440.0 * 48000 / 44100, kRate), 0.02);
}

// PulseAudio lets an idle sink switch to its alternate rate for the next stream (here from
// 44.1 to 48 kHz); PipeWire keeps the sink's own. Either way the tone arrives at its pitch.
TEST_F(AppCaptureAt44100, TakesAStreamThatTheIdleSinkChangesItsRateFor) {
    auto player = start_player("Rate Changer", 440, 0, 0, 48000);
    wait_for_session("Rate Changer");
    RunningCapture capture("Rate Changer", kRate);
    const auto ready = capture.wait_ready();
    ASSERT_TRUE(ready.has_value() && ready->has_value()) << capture.lines();

    // The capture mixes at the rate that the sink runs at now.
    const std::string sinks = server.pactl({"list", "short", "sinks"});
    const auto spec = sinks.find("float32le 2ch ");
    ASSERT_NE(spec, std::string::npos) << sinks;
    const std::string sink_rate = sinks.substr(spec + 14, sinks.find("Hz", spec) - spec - 14);
    EXPECT_TRUE(capture.has_line("): " + sink_rate + " Hz, 2ch")) << capture.lines() << sinks;

    const auto left = capture.steady_left_channel(kWindow, kRate / 5);
    ASSERT_FALSE(left.empty()) << capture.lines();
    EXPECT_NEAR(test::tone_amplitude(left, 440, kRate), 0.1, 0.02) << capture.lines();
}

}  // namespace
}  // namespace orvane
