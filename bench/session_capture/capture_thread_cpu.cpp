// The whole capture thread's CPU while it records a playing application on a private
// PulseAudio server: libpulse, the monitor streams, conversion, mixing and the channel.
//
//   bench_capture_thread_cpu [SECONDS]
//
// Prints the thread's CPU time per second of captured audio, for one stream at the output
// rate and for two streams of a tree at 44.1 kHz converted to 48 kHz.
#include <pthread.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/sessions/system_session_backend.h"
#include "session_capture/app_capture.h"
#include "session_capture/app_sessions.h"
#include "support/child_process.h"
#include "support/pulse_test_server.h"

namespace {

using namespace std::chrono_literals;

// Reads the thread's CPU-time clock. Returns -1.0 when the clock id cannot be had or read;
// otherwise seconds and nanoseconds as one double, so 2 s and 500000000 ns give 2.5.
double thread_cpu_seconds(std::thread& thread) {
    clockid_t clock;
    timespec now{};
    if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || clock_gettime(clock, &now) != 0)
        return -1.0;
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// One measurement: a private server at sink_rate, a tone player with `children` extra processes
// when above 0, and the capture thread at a 48000 Hz output. Frames received over `seconds` are
// counted against the thread's CPU time.
void measure(const char* label, unsigned sink_rate, int children, double seconds) {
    orvane::test::PulseTestServer server({{"bench", "Bench Sink"}}, sink_rate);
    if (!server.running()) {
        std::printf("%s: no PulseAudio server\n", label);
        return;
    }
    std::vector<std::string> argv{ORVANE_TONE_PLAYER, "--name", "Bench Tone", "--rate",
                                  std::to_string(sink_rate)};
    if (children > 0) argv.insert(argv.end(), {"--children", std::to_string(children)});
    orvane::test::ChildProcess player(argv);
    orvane::SystemSessionBackend backend;
    // Polls every 20 ms for up to 10 s for a session named "Bench Tone"; the measurement goes on
    // even when none appears.
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!orvane::find_session_pid_by_name(backend, "Bench Tone") &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(500ms);  // let every child's stream appear

    // The data channel holds up to 64 chunks; stop and ready hold one each.
    auto data = orvane::make_bounded_channel<orvane::AudioChunk>(64);
    auto stop = orvane::make_bounded_channel<orvane::Signal>(1);
    auto ready = orvane::make_bounded_channel<orvane::CaptureReady>(1);
    orvane::AppCaptureOptions options;
    options.print_line = [](const std::string&) {};
    // The data and ready senders and the stop receiver move into the thread. The stop sender stays
    // here, and the code ends the capture by destroying it before joining.
    std::thread thread([&, data_tx = std::move(data.sender), stop_rx = std::move(stop.receiver),
                        ready_tx = std::move(ready.sender)]() mutable {
        orvane::run_app_capture("Bench Tone", std::move(data_tx), std::move(stop_rx),
                                std::move(ready_tx), 48000, options);
    });
    // Waits at most 5 s for the ready report; a missing report or one holding an error stops and
    // joins the thread and ends this measurement.
    const auto report = ready.receiver.recv_for(5s);
    if (!report || !report->has_value()) {
        std::printf("%s: capture did not start: %s\n", label,
                    report ? report->error().c_str() : "no report");
        { auto dropped = std::move(stop.sender); }
        thread.join();
        return;
    }
    // Start counting once audio flows.
    while (!data.receiver.recv_for(5s)) {
    }
    const double cpu_begin = thread_cpu_seconds(thread);
    std::size_t frames = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end)
        if (auto chunk = data.receiver.recv_for(50ms)) frames += chunk->size() / 2;
    const double cpu = thread_cpu_seconds(thread) - cpu_begin;
    { auto dropped = std::move(stop.sender); }
    thread.join();
    // Frames are counted at the 48000 Hz output rate passed to run_app_capture, whatever the sink
    // rate.
    const double audio_seconds = double(frames) / 48000.0;
    // 0.03 s of CPU over 3 s of audio prints 10.00 ms per second and 1.000% of a core.
    std::printf("%s: %.2f s of audio, capture thread CPU %.2f ms per second of audio (%.3f%% of a core)\n",
                label, audio_seconds, 1000.0 * cpu / audio_seconds, 100.0 * cpu / audio_seconds);
}

}  // namespace

int main(int argc, char** argv) {
    // The first argument is the duration in seconds, 3 by default; atof gives 0 for text that is
    // not a number.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    measure("one stream, 48 kHz mix to 48 kHz", 48000, 0, seconds);
    measure("two streams of a tree, 44.1 kHz mix to 48 kHz", 44100, 2, seconds);
    return 0;
}
