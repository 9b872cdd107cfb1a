/*
 * Tests the audio thread's start, run and teardown against an in-memory audio host, with no real
 * devices. AudioThreadRun runs audio_thread_main on its own thread with fresh stop and ready
 * channels and its own shared engine, parameters and playback state. A test reads the thread's
 * single ready report, then stops it by disconnecting the stop channel and joining. Table-driven
 * cases set up devices, defaults and injected errors, then check the reported text, whether the
 * process-wide AUDIO_GENERATION counter moved, and that every stream the host built was dropped.
 * Other tests read captured stderr to check the order of teardown lines, drive application capture
 * through a fake capture body, and check GenerationClaim's draw and abandon rules.
 */
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audio_generation.h"
#include "audio/audio_thread.h"
#include "captured_stderr.h"
#include "memory_devices.h"
#include "output_callback_rig.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using platform::audio::Direction;
using platform::audio::MemoryHost;
using platform::audio::MemoryStream;
using test::CapturedStderr;
using test::input_device;
using test::lines_without_times;
using test::MemoryDeviceSpec;
using test::output_device;
using test::range;
using test::SampleFormat;

// One audio thread over an in-memory host, with the ends that start_stream would keep.
class AudioThreadRun {
public:
    // The engine handle is built from nullptr here, unlike the tests that call make_engine_handle.
    // Holding engine, params and playback through shared_ptr keeps them alive for as long as
    // either the run or the thread uses them.
    AudioThreadRun(MemoryHost& host, std::optional<std::string> input_name, std::optional<std::string> output_name,
                   CaptureThreadBody capture = {}, std::shared_ptr<GenerationClaim> claim = {})
        : engine_(std::make_shared<EngineHandle>(nullptr)),
          params_(std::make_shared<SharedParams>()),
          playback_(make_shared_playback()) {
        // Each channel holds one item: the stop channel carries only its disconnection, and the
        // ready channel carries the thread's one report.
        auto [stop_tx, stop_rx] = make_bounded_channel<Signal>(1);
        auto [ready_tx, ready_rx] = make_bounded_channel<ReadyReport>(1);
        // The ends are kept in optionals so that stop() can destroy the stop sender on its own;
        // the thread treats that disconnection as the stop, and nothing is ever sent.
        stop_tx_.emplace(std::move(stop_tx));
        ready_rx_.emplace(std::move(ready_rx));
        AudioThreadInputs inputs{.input_name = std::move(input_name),
                                 .output_name = std::move(output_name),
                                 .engine = engine_,
                                 .params = params_,
                                 .playback = playback_,
                                 .stop_rx = std::move(stop_rx),
                                 .ready_tx = std::move(ready_tx)};
        // A claim is set only when the caller passes one; otherwise the inputs keep their default
        // generation_claim.
        if (claim) inputs.generation_claim = std::move(claim);
        // The host is captured by reference, so it must outlive the thread; each test declares the
        // run after its host, so the destructor joins before the host is gone. A non-empty capture
        // body selects the overload that takes it; otherwise the two-argument form runs.
        thread_ = std::thread([&host, capture = std::move(capture), inputs = std::move(inputs)]() mutable {
            if (capture)
                audio_thread_main(std::move(inputs), host, capture);
            else
                audio_thread_main(std::move(inputs), host);
        });
    }
    // Stopping in the destructor joins the thread even when an ASSERT ends the test early, before
    // the host or the shared state go away.
    ~AudioThreadRun() { stop(); }

    // The thread's one report; a disconnection or a time-out shows as that error's text.
    ReadyReport report(std::chrono::milliseconds limit = 5s) {
        // Blocks up to `limit` (5 s by default) for the report.
        auto received = ready_rx_->recv_for(limit);
        if (received) return *received;
        // A time-out becomes "(no report)", and any other channel error, such as a thread that
        // ended without sending, becomes "(disconnected)". Both come out as failed reports, so
        // they cannot pass for success.
        return std::unexpected(received.error() == ChannelError::timeout ? "(no report)" : "(disconnected)");
    }

    // Safe to call twice, as the destructor does after a test's own stop(): resetting an empty
    // optional does nothing, and a joined thread is no longer joinable.
    void stop() {
        // This must precede the join; otherwise the join would wait forever on a thread blocked on
        // stop_rx.
        stop_tx_.reset();
        if (thread_.joinable()) thread_.join();
    }

private:
    std::shared_ptr<EngineHandle> engine_;
    std::shared_ptr<SharedParams> params_;
    std::shared_ptr<SharedPlayback> playback_;
    std::optional<Sender<Signal>> stop_tx_;
    std::optional<Receiver<ReadyReport>> ready_rx_;
    std::thread thread_;
};

// Returns the first stream of that direction in the host's creation order, or nullptr if the host
// built none.
std::shared_ptr<MemoryStream> stream_of(const MemoryHost& host, Direction direction) {
    for (const auto& stream : host.streams())
        if (stream->direction() == direction) return stream;
    return nullptr;
}

// Also true when the host built no stream at all.
bool every_stream_dropped(const MemoryHost& host) {
    for (const auto& stream : host.streams())
        if (!stream->dropped()) return false;
    return true;
}

// One start that must fail. default_output and default_input are indices into devices, and nullopt
// means the host has no default. error is the exact text the report must carry.
struct StartFailureCase {
    const char* label;
    std::vector<MemoryDeviceSpec> devices;
    std::optional<std::size_t> default_output;
    std::optional<std::size_t> default_input;
    std::optional<std::string> input_name;
    std::optional<std::string> output_name;
    std::optional<std::string> enumeration_error;
    const char* error;
    bool draws_generation;  // the failure comes after the output stream's generation was drawn
};

// Takes the spec by value and returns a copy whose stream fails to build with `error`.
MemoryDeviceSpec with_build_error(MemoryDeviceSpec spec, const char* error) {
    spec.build_error = error;
    return spec;
}

// Returns a copy whose stream builds but fails with `error` when asked to play.
MemoryDeviceSpec with_play_error(MemoryDeviceSpec spec, const char* error) {
    spec.play_error = error;
    return spec;
}

// A "Speakers" output that offers only the given config ranges.
MemoryDeviceSpec output_with_ranges(std::vector<test::SupportedConfigRange> ranges) {
    MemoryDeviceSpec spec = output_device("Speakers");
    spec.output_configs = std::move(ranges);
    return spec;
}

// A "Mic" input that offers only the given config ranges.
MemoryDeviceSpec input_with_ranges(std::vector<test::SupportedConfigRange> ranges) {
    MemoryDeviceSpec spec = input_device("Mic");
    spec.input_configs = std::move(ranges);
    return spec;
}

class StartFailure : public testing::TestWithParam<StartFailureCase> {};

TEST_P(StartFailure, ReportsTheFirstFailureAndReleasesEveryStream) {
    const auto& c = GetParam();
    MemoryHost host(c.devices);
    host.set_default_output(c.default_output);
    host.set_default_input(c.default_input);
    host.set_enumeration_error(c.enumeration_error);
    // AUDIO_GENERATION is shared by the whole process and by earlier tests, so only its change
    // across the run is checked.
    const std::uint64_t generation_before = AUDIO_GENERATION.load();

    AudioThreadRun run(host, c.input_name, c.output_name);
    const auto report = run.report();
    // Stops before the checks so the thread has ended and released whatever it built.
    run.stop();

    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error(), c.error);
    // The table fixes the order: InputBuildFails leaves the counter alone, while OutputBuildFails
    // and InputStartFails add 1. So the input is built before the generation is drawn, and the
    // output is built and both streams started after it.
    EXPECT_EQ(AUDIO_GENERATION.load(), generation_before + (c.draws_generation ? 1 : 0));
    EXPECT_TRUE(every_stream_dropped(host));
}

// Names match exactly: "speakers" against "Speakers" and "Mic " with its trailing space are not
// found. "[app] Firefox" in lower case is looked up as an ordinary input device, not treated as an
// application.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartFailure,
    testing::Values(
        StartFailureCase{"NoDefaultOutput", {output_device("Speakers")}, std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, "No default output device", false},
        StartFailureCase{"OutputNotFound", {output_device("Speakers")}, 0, std::nullopt, std::nullopt,
                         "speakers", std::nullopt, "Output device 'speakers' not found", false},
        StartFailureCase{"EnumerationFails", {output_device("Speakers")}, 0, std::nullopt, std::nullopt,
                         "Speakers", "Connection refused", "Connection refused", false},
        StartFailureCase{"MonoOnlyOutput", {output_with_ranges({range(1, 48000, 48000)}), input_device("Mic")}, 0,
                         1, std::nullopt, std::nullopt, std::nullopt, "No compatible stereo f32 output config", false},
        StartFailureCase{"OutputRangesUnreadable",
                         {[] {
                             // The ranges query itself fails, and its error text becomes the
                             // report unchanged.
                             auto spec = output_device("Speakers");
                             spec.output_configs = std::unexpected("ranges unreadable");
                             return spec;
                         }()},
                         0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "ranges unreadable", false},
        StartFailureCase{"InputNotFound", {output_device("Speakers"), input_device("Mic")}, 0, 1, "Mic ",
                         std::nullopt, std::nullopt, "Input device 'Mic ' not found", false},
        StartFailureCase{"AppPrefixInOtherCaseIsADeviceName", {output_device("Speakers"), input_device("Mic")}, 0, 1,
                         "[app] Firefox", std::nullopt, std::nullopt, "Input device '[app] Firefox' not found", false},
        StartFailureCase{"NoDefaultInput", {output_device("Speakers"), input_device("Mic")}, 0, std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, "No default input device", false},
        StartFailureCase{"NoF32Input",
                         {output_device("Speakers"), input_with_ranges({range(2, 48000, 48000, SampleFormat::I16)})},
                         0, 1, std::nullopt, std::nullopt, std::nullopt, "No compatible f32 input config", false},
        StartFailureCase{"InputBuildFails", {output_device("Speakers"), with_build_error(input_device("Mic"), "no mic")},
                         0, 1, std::nullopt, std::nullopt, std::nullopt, "no mic", false},
        StartFailureCase{"OutputBuildFails",
                         {with_build_error(output_device("Speakers"), "no sink"), input_device("Mic")}, 0, 1,
                         std::nullopt, std::nullopt, std::nullopt, "no sink", true},
        StartFailureCase{"InputStartFails", {output_device("Speakers"), with_play_error(input_device("Mic"), "busy")},
                         0, 1, std::nullopt, std::nullopt, std::nullopt, "busy", true},
        StartFailureCase{"OutputStartFails",
                         {with_play_error(output_device("Speakers"), "suspended"), input_device("Mic")}, 0, 1,
                         std::nullopt, std::nullopt, std::nullopt, "suspended", true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(AudioThread, RunsBothStreamsUntilStoppedThenTearsDownInOrder) {
    MemoryDeviceSpec speakers = output_device("Speakers");
    // A stereo f32 range at 48000 and a 6-channel I16 range; the thread opens 2 channels at 48000,
    // yet both ranges appear in the log below.
    speakers.output_configs = std::vector{range(2, 48000, 48000), range(6, 8000, 192000, SampleFormat::I16)};
    MemoryDeviceSpec mic = input_device("Mic");
    // A mono input, so the input stream opens with 1 channel while the output has 2.
    mic.input_configs = std::vector{range(1, 48000, 48000)};
    MemoryHost host({speakers, mic});
    host.set_default_output(0);
    host.set_default_input(1);
    CapturedStderr captured;

    AudioThreadRun run(host, std::nullopt, std::nullopt);
    ASSERT_TRUE(run.report().has_value());
    // Read after the report, so it is the output stream's own draw, provided no other draw runs
    // meanwhile.
    const std::string gen = std::to_string(AUDIO_GENERATION.load());
    const auto input = stream_of(host, Direction::Input);
    const auto output = stream_of(host, Direction::Output);
    ASSERT_TRUE(input && output);
    EXPECT_TRUE(input->playing());
    EXPECT_TRUE(output->playing());
    EXPECT_EQ(input->config().channels, 1);
    EXPECT_EQ(input->config().sample_rate, 48000u);
    // The input stream asks for a fixed 1024-frame buffer, while the output leaves its buffer size
    // to the host (nullopt).
    EXPECT_EQ(input->config().buffer_frames, std::optional<std::uint32_t>(1024));
    EXPECT_EQ(output->config().channels, 2);
    EXPECT_EQ(output->config().buffer_frames, std::nullopt);
    // A 1024-frame mono block, accepted while the input stream is live.
    EXPECT_TRUE(input->push(std::vector<float>(1024, 0.25f)));

    run.stop();
    EXPECT_TRUE(input->dropped());
    EXPECT_TRUE(output->dropped());
    // DSP init lines are dropped because their text depends on the parameters;
    // DspInitLineShowsTheCurrentParameters checks them.
    const auto lines = lines_without_times(captured.lines(), "[ORVANE] ");
    std::vector<std::string> thread_lines;
    for (const auto& line : lines)
        if (!line.starts_with("[ORVANE] DSP init")) thread_lines.push_back(line);
    // Teardown order: pause the output, drop the mic stream, drop the output stream, then drop the
    // loopback stop sender.
    const std::vector<std::string> expected = {
        "[ORVANE] audio thread: out_sr=48000 (native=48000) device='Speakers'",
        "[ORVANE] out cfg: ch=2 sr=48000-48000 fmt=F32",
        "[ORVANE] out cfg: ch=6 sr=8000-192000 fmt=I16",
        "[ORVANE] audio thread: this stream's generation=" + gen + " out_device='Speakers'",
        "[ORVANE] audio thread: blocking on stop_rx (gen=" + gen + ")",
        "[ORVANE] audio thread: stop_rx fired — tearing down gen=" + gen,
        "[ORVANE] audio thread: output_stream.pause() OK",
        "[ORVANE] audio thread: mic_stream dropped",
        "[ORVANE] audio thread: output_stream dropped (gen=" + gen + ")",
        "[ORVANE] audio thread: lb_stop_tx dropped",
        "[ORVANE] audio thread: shutdown complete",
        "[ORVANE] audio thread: run_audio returned, thread exiting",
    };
    EXPECT_EQ(thread_lines, expected);
}

// A server without a real input names the monitor of its default output as its default input.
TEST(AudioThread, TheDefaultInputIsNotTheOutputsOwnMonitor) {
    // builds_input tells whether an input stream is expected for each pairing of input and output
    // names.
    struct Case {
        const char* label;
        std::optional<std::string> input_name;
        std::optional<std::string> output_name;
        bool builds_input;
    } cases[] = {
        {"both defaults: the input would hear the output", std::nullopt, std::nullopt, false},
        {"the default output chosen by name", std::nullopt, "Speakers", false},
        {"another output: the monitor hears no feedback", std::nullopt, "Headset", true},
        {"the monitor chosen by name", "Monitor of Speakers", std::nullopt, true},
    };
    // Each case gets its own host and its own captured stderr, so nothing carries over between
    // cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MemoryDeviceSpec monitor = input_device("Monitor of Speakers");
        // Marks this input as the monitor of the "Speakers" output.
        monitor.monitor_of = "Speakers";
        MemoryHost host({output_device("Speakers"), output_device("Headset"), monitor});
        host.set_default_output(0);
        // Index 2 is the monitor, so the default input hears the default output.
        host.set_default_input(2);
        CapturedStderr captured;

        AudioThreadRun run(host, c.input_name, c.output_name);
        ASSERT_TRUE(run.report().has_value());
        const auto output = stream_of(host, Direction::Output);
        ASSERT_TRUE(output);
        EXPECT_TRUE(output->playing());
        // An input is built only when the output is not the monitored device, or when the monitor
        // was asked for by name.
        EXPECT_EQ(stream_of(host, Direction::Input) != nullptr, c.builds_input);
        run.stop();
        EXPECT_TRUE(every_stream_dropped(host));
        // The "no live input" line appears exactly in the cases that build no input.
        EXPECT_EQ(captured.text().find("no live input") == std::string::npos, c.builds_input);
    }
}

TEST(AudioThread, DspInitLineShowsTheCurrentParameters) {
    MemoryHost host({output_device("Speakers"), input_device("Mic")});
    host.set_default_output(0);
    host.set_default_input(1);
    CapturedStderr captured;
    // Values that differ from the defaults, so each one can be seen in the DSP init line.
    auto params = std::make_shared<SharedParams>();
    params->params.bypass = true;
    params->params.expansion = 0.25f;
    params->params.clarity = -1.5f;
    params->params.mode = 1;
    auto [stop_tx, stop_rx] = make_bounded_channel<Signal>(1);
    auto [ready_tx, ready_rx] = make_bounded_channel<ReadyReport>(1);
    { auto stopped = std::move(stop_tx); }  // tears down as soon as it has started
    // Runs on this thread. The stop sender is already gone, so run_audio starts, sees the
    // disconnection and tears down before returning.
    run_audio(AudioThreadInputs{.input_name = std::nullopt,
                                .output_name = std::nullopt,
                                .engine = make_engine_handle(),
                                .params = params,
                                .playback = make_shared_playback(),
                                .stop_rx = std::move(stop_rx),
                                .ready_tx = std::move(ready_tx)},
              host);
    // The report was sent during start and stays queued in the one-slot channel after run_audio
    // returns.
    EXPECT_TRUE(ready_rx.try_recv().has_value());
    // clarity is printed with two decimals (-1.50), expansion as 0.25, and the bool as text.
    EXPECT_NE(captured.text().find("[ORVANE] DSP init: bypass=true expansion=0.25 clarity=-1.50 mode=1\n"),
              std::string::npos);
}

TEST(AudioThread, UnreadableOutputNameIsUnknownAndAFailedPauseIsPrintedOnly) {
    // An output whose name cannot be read; the log then shows it as 'unknown'.
    MemoryDeviceSpec nameless = output_device(std::nullopt);
    nameless.pause_error = "pause refused";
    MemoryHost host({nameless, input_device("Mic")});
    host.set_default_output(0);
    host.set_default_input(1);
    CapturedStderr captured;
    // The input is chosen by name here.
    AudioThreadRun run(host, "Mic", std::nullopt);
    ASSERT_TRUE(run.report().has_value());
    run.stop();
    const std::string text = captured.text();
    EXPECT_NE(text.find("device='unknown'"), std::string::npos);
    EXPECT_NE(text.find("out_device='unknown'"), std::string::npos);
    // The failed pause is only printed; teardown goes on to "shutdown complete" and drops every
    // stream.
    EXPECT_NE(text.find("[ORVANE] audio thread: output_stream.pause() FAILED: pause refused  t="), std::string::npos);
    EXPECT_NE(text.find("[ORVANE] audio thread: shutdown complete"), std::string::npos);
    EXPECT_TRUE(every_stream_dropped(host));
}

TEST(AudioThread, StreamErrorsArePrintedAndTheStreamsStayOwned) {
    MemoryHost host({output_device("Speakers"), input_device("Mic")});
    host.set_default_output(0);
    host.set_default_input(1);
    CapturedStderr captured;
    AudioThreadRun run(host, std::nullopt, "Speakers");
    ASSERT_TRUE(run.report().has_value());
    // fail() raises a stream error. The thread prints it tagged with the stream's direction and
    // keeps owning the stream until it is stopped.
    EXPECT_TRUE(stream_of(host, Direction::Output)->fail("Entity killed"));
    EXPECT_TRUE(stream_of(host, Direction::Input)->fail("Connection terminated"));
    const std::string text = captured.text();
    EXPECT_NE(text.find("[ORVANE output] Entity killed\n"), std::string::npos);
    EXPECT_NE(text.find("[ORVANE input] Connection terminated\n"), std::string::npos);
    EXPECT_FALSE(stream_of(host, Direction::Output)->dropped());
    run.stop();
    EXPECT_TRUE(every_stream_dropped(host));
}

// What a capture body saw, for the tests of application capture.
struct CaptureRecord {
    // Guards app_name and target_rate, which the capture thread writes and the test thread reads.
    std::mutex mutex;
    std::optional<std::string> app_name;
    std::uint32_t target_rate = 0;
    // Atomic, because tests poll it without the mutex while the capture thread may set it.
    std::atomic<bool> stopped{false};
};

// How a fake capture body responds: report success, report an error, or return without reporting.
enum class CaptureBehaviour { succeed, fail, end_without_report };

// The body records its arguments first. end_without_report then returns at once, dropping ready_tx
// unsent. fail reports an error naming the app. succeed sends one two-sample chunk and then an
// empty success report. Both of those then block on stop_rx until a signal or a disconnection, and
// only then set `stopped`.
CaptureThreadBody capture_that(CaptureBehaviour behaviour, std::shared_ptr<CaptureRecord> record) {
    return [behaviour, record](std::string app_name, Sender<AudioChunk> data_tx, Receiver<Signal> stop_rx,
                               Sender<ReadyReport> ready_tx, std::uint32_t target_rate) {
        {
            std::lock_guard guard(record->mutex);
            record->app_name = app_name;
            record->target_rate = target_rate;
        }
        if (behaviour == CaptureBehaviour::end_without_report) return;
        if (behaviour == CaptureBehaviour::fail) {
            (void)ready_tx.try_send(std::unexpected("'" + app_name + "' is not playing audio"));
        } else {
            (void)data_tx.try_send(AudioChunk{0.5f, 0.5f});
            (void)ready_tx.try_send(ReadyReport{});
        }
        (void)stop_rx.recv();
        // Reached only after the stop, so `stopped` shows whether the audio thread ever told this
        // capture to end.
        record->stopped = true;
    };
}

// Only an output at 44100 and no inputs, so the capture's target rate can be checked and no device
// input can be built.
MemoryHost host_without_inputs() {
    MemoryHost host({output_device("Speakers", 44100)});
    host.set_default_output(0);
    return host;
}

TEST(AudioThreadCapture, ReadyCaptureRunsUntilStoppedAndIsJoined) {
    MemoryHost host = host_without_inputs();
    auto record = std::make_shared<CaptureRecord>();
    CapturedStderr captured;
    // The "[App] " prefix sends the start to application capture rather than a device; the name
    // after the prefix is empty, so the body receives "".
    AudioThreadRun run(host, "[App] ", std::nullopt, capture_that(CaptureBehaviour::succeed, record));
    ASSERT_TRUE(run.report().has_value());
    {
        std::lock_guard guard(record->mutex);
        EXPECT_EQ(record->app_name, std::optional<std::string>(""));
        // The target rate is the output device's rate, 44100.
        EXPECT_EQ(record->target_rate, 44100u);
    }
    EXPECT_FALSE(record->stopped);
    // A capture start builds no input stream of its own.
    EXPECT_EQ(stream_of(host, Direction::Input), nullptr);
    run.stop();
    // Stopping drops the loopback stop sender and joins the loopback thread, so the capture has
    // ended by the time stop() returns.
    EXPECT_TRUE(record->stopped);
    const auto lines = lines_without_times(captured.lines(), "[ORVANE] audio thread: ");
    const std::vector<std::string> expected_tail = {
        "[ORVANE] audio thread: mic_stream dropped",
        "[ORVANE] audio thread: output_stream dropped (gen=" + std::to_string(AUDIO_GENERATION.load()) + ")",
        "[ORVANE] audio thread: lb_stop_tx dropped",
        "[ORVANE] audio thread: joining loopback thread…",
        "[ORVANE] audio thread: loopback thread joined — tap fully torn down",
        "[ORVANE] audio thread: shutdown complete",
        "[ORVANE] audio thread: run_audio returned, thread exiting",
    };
    // Only the tail is compared exactly; the lines before it depend on the start.
    ASSERT_GE(lines.size(), expected_tail.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - expected_tail.size(), lines.end()), expected_tail);
    // lines[0] is the first audio-thread line; the next two report the tap start, with no earlier
    // tap, and the tap being ready.
    EXPECT_EQ(lines[1], "[ORVANE] audio thread: starting loopback tap for '' sr=44100 old_tap=None");
    EXPECT_EQ(lines[2], "[ORVANE] audio thread: loopback tap ready for ''");
}

struct CaptureFailureCase {
    const char* label;
    CaptureBehaviour behaviour;
    const char* error;
};

class CaptureFailure : public testing::TestWithParam<CaptureFailureCase> {};

// Checks that a failed capture is reported at once, draws no generation and builds no stream, and
// that a capture still running is told to stop.
TEST_P(CaptureFailure, ReportsAtOnceAndTellsTheCaptureToStop) {
    const auto& c = GetParam();
    MemoryHost host = host_without_inputs();
    auto record = std::make_shared<CaptureRecord>();
    const std::uint64_t generation_before = AUDIO_GENERATION.load();
    const auto started = std::chrono::steady_clock::now();
    AudioThreadRun run(host, "[App] Firefox", std::nullopt, capture_that(c.behaviour, record));
    const auto report = run.report();
    // A wait that runs out its time-out cannot end before it: this report is not the time-out's.
    EXPECT_LT(std::chrono::steady_clock::now() - started, kLoopbackReadyWait);
    // Stops only after the time is measured, so the stop cannot be what ended the wait.
    run.stop();
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error(), c.error);
    // The capture fails before any generation is drawn, so the counter does not move.
    EXPECT_EQ(AUDIO_GENERATION.load(), generation_before);
    // No stream of either direction was built.
    EXPECT_TRUE(host.streams().empty());
    // The capture thread was let go, not joined: it ends by itself once told to stop.
    if (c.behaviour == CaptureBehaviour::fail)
        for (int wait = 0; wait < 200 && !record->stopped; ++wait) std::this_thread::sleep_for(10ms);
    // end_without_report returned before its stop wait and never sets `stopped`. For fail, the
    // detached capture is given up to 200 × 10 ms = 2 s to see its stop.
    EXPECT_EQ(record->stopped, c.behaviour == CaptureBehaviour::fail);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureFailure,
    testing::Values(CaptureFailureCase{"CaptureTextPassedOn", CaptureBehaviour::fail, "'Firefox' is not playing audio"},
                    CaptureFailureCase{"CaptureEndedWithoutReport", CaptureBehaviour::end_without_report,
                                       "Loopback capture timed out"}),
    [](const auto& info) { return std::string(info.param.label); });

// Checks that a start whose claim was abandoned reports an error, leaves the counter alone and
// builds no output stream.
TEST(AudioGeneration, AnAbandonedStartDrawsNoGenerationAndBuildsNoOutput) {
    MemoryHost host({output_device("Speakers"), input_device("Mic")});
    host.set_default_output(0);
    host.set_default_input(1);
    // Abandoned before the thread starts, so the claim can never draw.
    auto claim = std::make_shared<GenerationClaim>();
    claim->abandon();
    const std::uint64_t generation_before = AUDIO_GENERATION.load();
    AudioThreadRun run(host, std::nullopt, std::nullopt, {}, claim);
    const auto report = run.report();
    run.stop();
    EXPECT_FALSE(report.has_value());
    EXPECT_EQ(AUDIO_GENERATION.load(), generation_before);
    EXPECT_EQ(stream_of(host, Direction::Output), nullptr);
    EXPECT_TRUE(every_stream_dropped(host));
}

// A start given up on while a newer one runs must not prepare the shared engine again (at its
// own device's rate, clearing delay lines and meters under the newest stream): it takes
// neither the engine's lock nor the parameters'.
TEST(AudioGeneration, AnAbandonedStartLeavesTheEngineAndTheParametersAlone) {
    MemoryHost host({output_device("Speakers"), input_device("Mic")});
    host.set_default_output(0);
    host.set_default_input(1);
    CapturedStderr captured;
    auto engine = make_engine_handle();
    auto params = std::make_shared<SharedParams>();
    auto claim = std::make_shared<GenerationClaim>();
    claim->abandon();
    auto [stop_tx, stop_rx] = make_bounded_channel<Signal>(1);
    auto [ready_tx, ready_rx] = make_bounded_channel<ReadyReport>(1);
    std::thread start;
    {
        // Holds the engine's lock and the parameters' mutex for the whole start; a start that
        // tried to take either one would block until this scope ends.
        test::HeldLock engine_busy([&engine] { return engine->lock(); });
        test::HeldLock params_busy(params->mutex);
        start = std::thread([&host, inputs = AudioThreadInputs{.input_name = std::nullopt,
                                                               .output_name = std::nullopt,
                                                               .engine = engine,
                                                               .params = params,
                                                               .playback = make_shared_playback(),
                                                               .stop_rx = std::move(stop_rx),
                                                               .ready_tx = std::move(ready_tx),
                                                               .generation_claim = claim}]() mutable {
            run_audio(std::move(inputs), host);
        });
        // Waits while both locks are still held, so a report can only arrive if the start never
        // took them.
        const auto report = ready_rx.recv_for(5s);
        EXPECT_TRUE(report.has_value()) << "the abandoned start waited for a shared lock";
        if (report) {
            // The abandoned start reports this text without having waited for anything.
            EXPECT_EQ(*report, ReadyReport(std::unexpected("Audio startup timed out")));
        }
    }
    { auto stopped = std::move(stop_tx); }
    // Joined after the stop sender is destroyed, which lets run_audio return.
    start.join();
    // No DSP init line, so the engine was not prepared.
    EXPECT_EQ(captured.text().find("DSP init"), std::string::npos);
    EXPECT_TRUE(host.streams().empty());
}

// Two separate claims draw consecutive values, and the counter holds the later one.
TEST(AudioGeneration, EachDrawIsTheNextValue) {
    GenerationClaim first;
    GenerationClaim second;
    const auto a = first.draw();
    const auto b = second.draw();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*b, *a + 1);
    EXPECT_EQ(AUDIO_GENERATION.load(), *b);
}

// Once abandon() has returned, the abandoned start can no longer move the counter: a newer
// start that draws after that point keeps the newest generation.
TEST(AudioGeneration, NoDrawLandsAfterTheAbandonmentHasReturned) {
    // 500 rounds, so that the late draw lands on either side of abandon() in some of them.
    for (int round = 0; round < 500; ++round) {
        GenerationClaim claim;
        std::atomic<bool> go{false};
        // Busy-spins rather than sleeping, so the draw races abandon() as closely as possible.
        std::thread late_start([&] {
            while (!go.load()) {
            }
            (void)claim.draw();
        });
        go = true;
        claim.abandon();
        // A fresh claim drawn after abandon() has returned; it must stay the newest value, so the
        // late draw either landed before it or was refused.
        const std::uint64_t newest = *GenerationClaim().draw();
        late_start.join();
        ASSERT_EQ(AUDIO_GENERATION.load(), newest) << "round " << round;
    }
}

}  // namespace
}  // namespace orvane
