// A steady sine through live input end to end, at the rates users' devices run at: a null
// sink's monitor fed by pacat is the input, another null sink at the same rate the output;
// parec records both monitors. Whatever the input's chunks and the output's blocks, the sine
// must come out as whole as it went in: no gap, no skipped stretch.

#include <chrono>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "captured_stderr.h"
#include "lib/app/stream_commands.h"
#include "support/pulse_test_server.h"
#include "support/pulse_tools.h"
#include "support/steady_sine.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::PulseTestServer;
using test::SoundSpan;
using test::breaks_in;
using test::sound_span;
using test::stereo_sine;

constexpr double kSineSeconds = 10.0;

std::string seconds_of(const std::vector<std::size_t>& frames, const SoundSpan& span, unsigned rate) {
    std::ostringstream text;
    for (const std::size_t frame : frames)
        text << " " << static_cast<double>(frame - span.first) / rate << "s";
    return text.str();
}

// The program's own lines that hold `part`, one a line.
std::string lines_with(const test::CapturedStderr& captured, std::string_view part) {
    std::string found;
    for (const std::string& line : captured.lines())
        if (line.find(part) != std::string::npos) found += "\n  " + line;
    return found;
}

// How often `part` stands in `text`.
int count_of(std::string_view text, std::string_view part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// A null sink "feed" whose monitor is the program's live input, fed a sine by pacat, and a
// null sink "out" as its output, both at `rate`; the program in bypass.
class SineThroughLiveInput {
public:
    explicit SineThroughLiveInput(unsigned rate)
        : rate_(rate), server({{"feed", "Feed Sink"}, {"out", "Out Sink"}}, rate) {
        state.engine = make_engine_handle();
        state.params = std::make_shared<SharedParams>();
        state.params->params.bypass = true;
        state.playback = make_shared_playback();
    }
    ~SineThroughLiveInput() { stop_stream(state); }

    std::string path(const std::string& name) const { return server.folder() + "/" + name; }

    // pacat with half a second of latency: a loaded machine must not starve the feed itself.
    test::ChildProcess feed_sine() {
        test::write_f32_file(path("sine.f32"), stereo_sine(rate_, kSineSeconds));
        return test::ChildProcess({"pacat", "--device=feed", "--format=float32le", "--channels=2",
                                   "--rate=" + std::to_string(rate_), "--raw", "--latency-msec=500",
                                   path("sine.f32")});
    }

    // What came out and what went in, and the program's jitter buffer lines meanwhile.
    struct Played {
        std::vector<float> out;
        std::vector<float> in;
        std::string jitter_lines;
    };

    // Runs the stream from the feed's monitor to "Out Sink" while the sine plays, recording
    // both monitors, until the whole sine and some silence after it have come out.
    Played play_the_sine() {
        Played played;
        EXPECT_TRUE(server.running()) << server.log();
        if (!server.running()) return played;
        test::CapturedStderr program_lines;
        // The stream runs before the sine starts, so that all of it passes through.
        const auto started = start_stream(state, "Monitor of Feed Sink", "Out Sink");
        EXPECT_TRUE(started.has_value()) << started.error();
        if (!started) return played;
        test::SinkRecorder output_recorder("out", path("out.f32"), 2, rate_);
        // What the program was given: a break there (the feed starved on a loaded machine) passes
        // through, and is no break of the program's.
        test::SinkRecorder input_recorder("feed", path("in.f32"), 2, rate_);
        auto feed = feed_sine();
        EXPECT_TRUE(output_recorder.started() && input_recorder.started() && feed.started());
        const auto wanted_frames = static_cast<std::size_t>((kSineSeconds + 0.5) * rate_);
        output_recorder.wait_until(
            [&](const std::vector<float>& out) {
                const SoundSpan span = sound_span(out);
                return span.end > span.first && out.size() / 2 - span.first >= wanted_frames;
            },
            60s);
        played.out = output_recorder.stop();
        played.in = input_recorder.stop();
        played.jitter_lines = lines_with(program_lines, "[ORVANE] jitter buffer");
        return played;
    }

    // The sine came out with no break that the input did not have, and as long as it went in.
    void expect_the_sine_unbroken() {
        const Played played = play_the_sine();
        const SoundSpan out_span = sound_span(played.out);
        const SoundSpan in_span = sound_span(played.in);
        ASSERT_GT(out_span.end, out_span.first) << "no sound reached the output";
        const auto out_breaks = breaks_in(played.out, rate_);
        const auto in_breaks = breaks_in(played.in, rate_);
        EXPECT_LE(out_breaks.size(), in_breaks.size())
            << out_breaks.size() << " breaks in the output, at" << seconds_of(out_breaks, out_span, rate_) << "; "
            << in_breaks.size() << " in the input, at" << seconds_of(in_breaks, in_span, rate_)
            << "; the program's jitter buffer wrote:" << played.jitter_lines;
        // A skip of whole periods keeps the phase; it still shortens the sine against what went in.
        ASSERT_GT(in_span.end, in_span.first) << "no sound reached the input";
        const double out_seconds = static_cast<double>(out_span.end - out_span.first) / rate_;
        const double in_seconds = static_cast<double>(in_span.end - in_span.first) / rate_;
        EXPECT_NEAR(out_seconds, in_seconds, 0.01) << "the sine came out shortened or stretched; the program's "
                                                   << "jitter buffer wrote:" << played.jitter_lines;
    }

    // The jitter buffer opened once and then neither ran dry nor cut anything. This holds where
    // the sound server's own graph breaks every stream now and then: such a break reaches the
    // output sink twice, at once and through the program, and shortens or stretches both
    // recordings, so counting breaks or comparing lengths would blame the program for it.
    void expect_the_sine_never_cut() {
        const Played played = play_the_sine();
        ASSERT_GT(sound_span(played.out).end, sound_span(played.out).first) << "no sound reached the output";
        for (const auto& [event, times] : {std::pair{"ready", 1}, {"underrun", 0}, {"backlog", 0}})
            EXPECT_EQ(count_of(played.jitter_lines, event), times)
                << event << "; the program's jitter buffer wrote:" << played.jitter_lines;
    }

    unsigned rate_;
    PulseTestServer server;
    AppState state;
};

class SteadyLiveInput : public testing::TestWithParam<unsigned> {
protected:
    SineThroughLiveInput rig{GetParam()};
};

TEST_P(SteadyLiveInput, ATenSecondSineComesOutWithoutABreak) {
    rig.expect_the_sine_unbroken();
}

INSTANTIATE_TEST_SUITE_P(OutputRates, SteadyLiveInput, testing::Values(16000u, 22050u, 48000u),
                         [](const auto& info) { return std::to_string(info.param) + "Hz"; });

// At PipeWire's own period: it holds the input back once while its graph settles for the new
// streams, and the buffer, opened sized for that, must not take itself for a backlog later.
TEST(LiveInputAtTheDefaultPeriod, ATenSecondSineIsNeverCut) {
    SineThroughLiveInput rig{48000};
    rig.expect_the_sine_never_cut();
}

// PipeWire runs its graph in the period (the quantum) that its busiest client asks for: a
// player that wants long buffers raises it to 4,096 or 8,192 frames, and then the output is
// asked for a period's worth back to back and the input comes a period at a time.
class LiveInputAtServerPeriods : public testing::TestWithParam<unsigned> {
protected:
    SineThroughLiveInput rig{48000};
};

TEST_P(LiveInputAtServerPeriods, ATenSecondSineComesOutWithoutABreak) {
    ASSERT_EQ(rig.server.server(), test::SoundServer::pipewire);
    test::ChildProcess force({"pw-metadata", "-n", "settings", "0", "clock.force-quantum", std::to_string(GetParam())},
                             {.environment = {"XDG_RUNTIME_DIR=" + rig.server.pipewire_runtime_dir()}});
    ASSERT_TRUE(force.wait()) << "pw-metadata could not set the quantum";
    rig.expect_the_sine_unbroken();
}

INSTANTIATE_TEST_SUITE_P(Quanta, LiveInputAtServerPeriods, testing::Values(4096u, 8192u),
                         [](const auto& info) { return "quantum" + std::to_string(info.param); });

}  // namespace
}  // namespace orvane
