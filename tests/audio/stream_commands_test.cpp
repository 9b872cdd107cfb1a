/*
 * Runs start_stream and stop_stream against an in-memory host, handing each start a thread entry,
 * so a test can wrap, delay or replace the audio thread. The tests observe three things: the
 * stderr lines the commands print, whether AppState's audio slot holds a handle, and which of the
 * host's streams are not yet dropped. Together they fix the order of a restart, with the old
 * thread joined before the new one starts. They also fix the answers for a failed start and for
 * threads that never report. Finally, a start abandoned by its time-out must not later disturb the
 * stream started after it.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audio_generation.h"
#include "captured_stderr.h"
#include "lib/app/stream_commands.h"
#include "memory_devices.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using platform::audio::Direction;
using platform::audio::MemoryHost;
using test::CapturedStderr;
using test::input_device;
using test::lines_without_times;
using test::output_device;

// Each test gets fresh params and playback and an engine handle built from nullptr.
struct TestApp {
    TestApp() {
        state.engine = std::make_shared<EngineHandle>(nullptr);
        state.params = std::make_shared<SharedParams>();
        state.playback = make_shared_playback();
    }
    AppState state;
};

MemoryHost speakers_and_mic() {
    // The second output's name holds a quote and a backslash, which shows how names are escaped in
    // the logged lines. Defaults are set by index: output 0 is "Speakers" and input 2 is "Mic".
    MemoryHost host({output_device("Speakers"), output_device("Spe\"ak\\ers"), input_device("Mic")});
    host.set_default_output(0);
    host.set_default_input(2);
    return host;
}

AudioThreadEntry over(MemoryHost& host) {
    // The host is captured by reference, so it must outlive every thread started through this
    // entry.
    return [&host](AudioThreadInputs inputs) { audio_thread_main(std::move(inputs), host); };
}

std::size_t live_streams(const MemoryHost& host) {
    std::size_t live = 0;
    // Dropped streams stay listed in host.streams(), so only undropped ones count. A running start
    // with an input and an output counts 2.
    for (const auto& stream : host.streams()) live += stream->dropped() ? 0 : 1;
    return live;
}

bool slot_holds_handle(AppState& state) {
    // The handle is read under state.audio.mutex.
    std::lock_guard guard(state.audio.mutex);
    return state.audio.handle.has_value();
}

TEST(StartStream, SuccessPrintsEveryLineAndKeepsTheThreadUntilStopped) {
    MemoryHost host = speakers_and_mic();
    TestApp app;
    CapturedStderr captured;
    // No input is named, yet two streams come up.
    const auto answer = start_stream(app.state, std::nullopt, "Spe\"ak\\ers", over(host));
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_TRUE(slot_holds_handle(app.state));
    EXPECT_EQ(live_streams(host), 2u);

    // Only lines picked out by the "[ORVANE] start_" prefix are compared, in the order they were
    // printed.
    const auto lines = lines_without_times(captured.lines(), "[ORVANE] start_");
    const std::vector<std::string> expected = {
        R"([ORVANE] start_stream called — in=None out=Some("Spe\"ak\\ers"))",
        "[ORVANE] start_stream — preparing old audio handle",
        "[ORVANE] start_stream — no tap steal (source changed or no tap)",
        "[ORVANE] start_stream — dropping old audio handle",
        "[ORVANE] start_stream — old handle dropped",
        "[ORVANE] start_stream — starting new audio thread",
        R"([ORVANE] start_audio_thread — in=None out=Some("Spe\"ak\\ers") old_tap=None)",
        "[ORVANE] start_audio_thread — streams ready",
        "[ORVANE] start_stream — done",
    };
    EXPECT_EQ(lines, expected);
    // The lock wait varies from run to run, so this line is matched only up to its label.
    EXPECT_NE(captured.text().find(R"(out=Some("Spe\"ak\\ers")  lock_wait=)"), std::string::npos);

    stop_stream(app.state);
    EXPECT_FALSE(slot_holds_handle(app.state));
    EXPECT_EQ(live_streams(host), 0u);
    EXPECT_NE(captured.text().find("[ORVANE] audio thread: run_audio returned, thread exiting"), std::string::npos);
    stop_stream(app.state);  // nothing runs: nothing happens
    EXPECT_FALSE(slot_holds_handle(app.state));
}

TEST(StartStream, AFailedStartAnswersTheThreadsTextAndLeavesNothingRunning) {
    MemoryHost host = speakers_and_mic();
    TestApp app;
    ASSERT_TRUE(start_stream(app.state, "Mic", "Speakers", over(host)).has_value());
    ASSERT_EQ(live_streams(host), 2u);
    CapturedStderr captured;
    // An unknown input stops the audio that was running before the start fails. The answer is the
    // audio thread's own error text.
    const auto answer = start_stream(app.state, "Nope", std::nullopt, over(host));
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "Input device 'Nope' not found");
    EXPECT_EQ(live_streams(host), 0u);  // the audio before was stopped first
    EXPECT_FALSE(slot_holds_handle(app.state));
    const std::string text = captured.text();
    EXPECT_NE(text.find("[ORVANE] start_audio_thread — stream failed: Input device 'Nope' not found\n"),
              std::string::npos);
    // A failed start never reaches its done line.
    EXPECT_EQ(text.find("[ORVANE] start_stream — done"), std::string::npos);
    stop_stream(app.state);
    EXPECT_FALSE(slot_holds_handle(app.state));
}

// A wait that runs out its time-out cannot end before it: an answer within kAudioStartupWait is
// one that came from the thread's end.
TEST(StartStream, AThreadThatEndsWithoutReportingTimesOutAtOnce) {
    TestApp app;
    CapturedStderr captured;
    const auto started = std::chrono::steady_clock::now();
    // The entry returns at once and never reports. The answer still reads as a time-out and the
    // log says 5s, but it arrives before kAudioStartupWait has passed.
    const auto answer = start_stream(app.state, std::nullopt, std::nullopt, [](AudioThreadInputs) {});
    EXPECT_LT(std::chrono::steady_clock::now() - started, kAudioStartupWait);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "Audio startup timed out");
    EXPECT_NE(captured.text().find("[ORVANE] start_audio_thread — stream timed out (5s)\n"), std::string::npos);
    EXPECT_FALSE(slot_holds_handle(app.state));
}

TEST(StartStream, TheSameNamesTwiceStopAndJoinTheFirstThreadBeforeTheSecondStarts) {
    MemoryHost host = speakers_and_mic();
    TestApp app;
    std::mutex mutex;
    std::vector<std::string> events;
    int next_thread = 0;
    // Each run numbers itself and records start and end around the real audio_thread_main, so the
    // event list shows how the two threads' lives overlap.
    const AudioThreadEntry recording = [&](AudioThreadInputs inputs) {
        std::string me;
        {
            std::lock_guard guard(mutex);
            me = std::to_string(++next_thread);
            events.push_back("start " + me);
        }
        audio_thread_main(std::move(inputs), host);
        std::lock_guard guard(mutex);
        events.push_back("end " + me);
    };
    ASSERT_TRUE(start_stream(app.state, "Mic", "Speakers", recording).has_value());
    ASSERT_TRUE(start_stream(app.state, "Mic", "Speakers", recording).has_value());
    {
        std::lock_guard guard(mutex);
        // "end 1" already comes before "start 2" when the second start returns: the first thread
        // was joined before the second was launched, and the second is still running.
        EXPECT_EQ(events, (std::vector<std::string>{"start 1", "end 1", "start 2"}));
    }
    EXPECT_EQ(live_streams(host), 2u);
    EXPECT_EQ(host.streams().size(), 4u);  // a thread is never reused
    stop_stream(app.state);
}

TEST(StartStream, ALoopbackCaptureThatNeverReportsAnswersItsOwnTimeOut) {
    MemoryHost host = speakers_and_mic();
    TestApp app;
    // The capture body waits only for its stop signal and sends nothing on its ready channel. The
    // answer is therefore the capture's own time-out, not the thread's.
    const CaptureThreadBody silent_capture = [](std::string, Sender<AudioChunk>, Receiver<Signal> stop_rx,
                                                Sender<ReadyReport>, std::uint32_t) { (void)stop_rx.recv(); };
    const auto answer = start_stream(app.state, "[App] Player", std::nullopt, [&](AudioThreadInputs inputs) {
        audio_thread_main(std::move(inputs), host, silent_capture);
    });
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "Loopback capture timed out");
}

// A start whose report came too late must not take the generation from the start after it
// (that start was reported as a success and its stream must not fall silent), nor prepare
// the shared engine again under it.
TEST(StartStream, ALateAbandonedStartNeverSilencesTheNewestStream) {
    MemoryHost host = speakers_and_mic();
    TestApp app;
    std::mutex mutex;
    std::condition_variable changed;
    bool release_late_start = false;
    std::atomic<bool> late_start_ended{false};
    // The slow entry parks on the condition variable before it reaches audio_thread_main, so the
    // first start times out while its thread is still parked.
    const AudioThreadEntry slow = [&](AudioThreadInputs inputs) {
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return release_late_start; });
        }
        audio_thread_main(std::move(inputs), host);
        late_start_ended = true;
    };
    CapturedStderr captured;
    const auto late = start_stream(app.state, std::nullopt, std::nullopt, slow);
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error(), "Audio startup timed out");

    ASSERT_TRUE(start_stream(app.state, std::nullopt, std::nullopt, over(host)).has_value());
    // The second start succeeded; its generation is recorded here to compare after the late thread
    // runs.
    const std::uint64_t newest = AUDIO_GENERATION.load();
    {
        std::lock_guard lock(mutex);
        release_late_start = true;
    }
    changed.notify_all();
    // Polls at most 500 times 10 ms, about five seconds, for the released thread to end.
    for (int wait = 0; wait < 500 && !late_start_ended; ++wait) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(late_start_ended);

    // Once released, the late thread leaves the generation and the newest start's streams as they
    // were.
    EXPECT_EQ(AUDIO_GENERATION.load(), newest);
    EXPECT_EQ(live_streams(host), 2u);   // the newest start's streams, still playing
    EXPECT_EQ(host.streams().size(), 2u);  // the late start stopped before its input and its output
    EXPECT_NE(captured.text().find("start abandoned before its engine preparation"), std::string::npos);
    stop_stream(app.state);
}

}  // namespace
}  // namespace orvane
