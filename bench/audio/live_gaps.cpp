// Gaps in live audio at the sound server's periods: on a private PipeWire whose graph is
// forced to each period (the quantum) in turn, a steady sine plays into "Feed Sink" and the
// program's live path runs from its monitor to "Out Sink", bypass on. Both monitors are
// recorded; the program's gaps are those of its output beyond the ones its input had. Run it
// through live_latency.sh, which points it at PipeWire.
//
// Usage: bench_live_gaps   (prints one row a quantum; exits 1 when the program broke the sine)

#include <chrono>
#include <expected>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "lib/app/app_state.h"
#include "lib/app/stream_commands.h"
#include "playback/playback_state.h"
#include "shared/engine_handle.h"
#include "shared/shared_params.h"
#include "support/child_process.h"
#include "support/pulse_test_server.h"
#include "support/pulse_tools.h"
#include "support/steady_sine.h"

namespace {

using namespace orvane;
using namespace std::chrono_literals;

constexpr unsigned kRate = 48000;
constexpr double kSineSeconds = 10.0;
constexpr unsigned kQuanta[] = {256, 1024, 4096, 8192};

struct Gaps {
    std::size_t output = 0;
    std::size_t input = 0;
    double output_seconds = 0;
    double input_seconds = 0;
};

double seconds_of_sound(const std::vector<float>& samples) {
    const test::SoundSpan span = test::sound_span(samples);
    return static_cast<double>(span.end - span.first) / kRate;
}

// One run at `quantum`; the error when it could not run.
std::expected<Gaps, std::string> run_at(unsigned quantum) {
    test::PulseTestServer server({{"feed", "Feed Sink"}, {"out", "Out Sink"}}, kRate);
    if (!server.running()) return std::unexpected("the server did not start: " + server.log());
    if (server.server() != test::SoundServer::pipewire) return std::unexpected("the server is not PipeWire");
    test::ChildProcess force({"pw-metadata", "-n", "settings", "0", "clock.force-quantum", std::to_string(quantum)},
                             {.environment = {"XDG_RUNTIME_DIR=" + server.pipewire_runtime_dir()},
                              .log_path = server.folder() + "/pw-metadata.log"});
    if (!force.wait()) return std::unexpected("pw-metadata could not set the quantum");

    AppState state;
    state.engine = make_engine_handle();
    state.params = std::make_shared<SharedParams>();
    state.params->params.bypass = true;
    state.playback = make_shared_playback();
    if (const auto started = start_stream(state, "Monitor of Feed Sink", "Out Sink"); !started)
        return std::unexpected("start_stream failed: " + started.error());
    const std::string folder = server.folder();
    test::SinkRecorder output("out", folder + "/out.f32", 2, kRate);
    test::SinkRecorder input("feed", folder + "/in.f32", 2, kRate);
    test::write_f32_file(folder + "/sine.f32", test::stereo_sine(kRate, kSineSeconds));
    test::ChildProcess feed({"pacat", "--device=feed", "--format=float32le", "--channels=2",
                             "--rate=" + std::to_string(kRate), "--raw", "--latency-msec=500", folder + "/sine.f32"});
    const auto wanted_frames = static_cast<std::size_t>((kSineSeconds + 0.5) * kRate);
    output.wait_until(
        [&](const std::vector<float>& out) {
            const test::SoundSpan span = test::sound_span(out);
            return span.end > span.first && out.size() / 2 - span.first >= wanted_frames;
        },
        60s);
    const auto out = output.stop();
    const auto in = input.stop();
    stop_stream(state);
    return Gaps{test::breaks_in(out, kRate).size(), test::breaks_in(in, kRate).size(), seconds_of_sound(out),
                seconds_of_sound(in)};
}

}  // namespace

int main() {
    std::printf("live path on PipeWire at forced quanta, %u Hz, %.0f s of a steady sine, bypass on\n", kRate,
                kSineSeconds);
    std::printf("  %-8s %12s %12s %14s\n", "quantum", "gaps out", "gaps in", "sound out/in");
    bool whole = true;
    for (const unsigned quantum : kQuanta) {
        const auto gaps = run_at(quantum);
        if (!gaps) {
            std::printf("  %-8u %s\n", quantum, gaps.error().c_str());
            whole = false;
            continue;
        }
        std::printf("  %-8u %12zu %12zu %8.3f/%.3f s\n", quantum, gaps->output, gaps->input, gaps->output_seconds,
                    gaps->input_seconds);
        whole = whole && gaps->output <= gaps->input && gaps->output_seconds > gaps->input_seconds - 0.01;
    }
    std::printf("target: no gap of the program's at any quantum: %s\n", whole ? "met" : "NOT MET");
    return whole ? 0 : 1;
}
