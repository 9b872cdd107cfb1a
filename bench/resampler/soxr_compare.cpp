// Converts the same stereo signal with our converter and with libsoxr at its high-quality
// setting, in 1024-frame chunks on one thread, for each of the conversions a file player meets,
// and prints both throughputs and their ratio per conversion, the smallest ratio, and our
// converter's stopband rejection and passband ripple.
//
// The two converters take turns round by round, so that a change in the machine's load during
// the run falls on both; each figure is the fastest of its rounds.

#include <soxr.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "resampler_signals.h"

namespace {

// Each conversion streams this much audio at its input rate. At 44100 Hz that is 441,000 frames
// per pass.
constexpr double stream_seconds = 10.0;
// Each throughput figure is the fastest of this many rounds.
constexpr int rounds = 9;
constexpr std::size_t chunk = orvane::Resampler::chunk_frames;

struct Conversion {
    std::uint32_t input_rate;
    std::uint32_t output_rate;
};

constexpr Conversion conversions[] = {
    {44100, 48000}, {48000, 44100}, {44100, 96000}, {96000, 48000}, {88200, 48000}, {22050, 48000},
};

struct Input {
    std::size_t frames;
    std::vector<float> left;
    std::vector<float> right;
};

// A 997 Hz tone goes on the left and a 3001 Hz tone on the right, both at amplitude 0.5, for
// stream_seconds of frames.
Input make_input(std::uint32_t rate) {
    const auto frames = static_cast<std::size_t>(stream_seconds * rate);
    return {frames, orvane::test::sine(997.0, rate, frames, 0.5), orvane::test::sine(3001.0, rate, frames, 0.5)};
}

// One pass over the whole stream in full chunks; returns the output frames.
using Pass = std::function<std::size_t()>;

// Builds the converter and buffers once, outside the timing; .value() throws if create fails. The
// shared pointers keep them alive inside the copyable std::function. The input is captured by
// reference, so in must outlive the pass, as it does inside measure.
Pass our_pass(const Conversion& c, const Input& in) {
    auto resampler = std::make_shared<orvane::Resampler>(orvane::Resampler::create(c.input_rate, c.output_rate).value());
    auto out_left = std::make_shared<std::vector<float>>(resampler->max_output_frames());
    auto out_right = std::make_shared<std::vector<float>>(resampler->max_output_frames());
    return [&in, resampler, out_left, out_right] {
        // Resets between rounds, so every pass starts from the same state.
        resampler->reset();
        std::size_t produced = 0;
        // Only whole chunks are converted. With 1024-frame chunks, 441,000 frames give 430 chunks,
        // and the last 680 frames are never fed.
        for (std::size_t at = 0; at + chunk <= in.frames; at += chunk) {
            const std::span<const float> left(in.left.data() + at, chunk);
            const std::span<const float> right(in.right.data() + at, chunk);
            // A chunk whose process fails adds 0, which shows up as a shortfall in the printed
            // output frame count.
            produced += resampler->process(left, right, *out_left, *out_right).value_or(0);
        }
        return produced;
    };
}

struct SoxrDeleter {
    void operator()(soxr* s) const noexcept { soxr_delete(s); }
};

// Sets up libsoxr with split-channel float32 on both sides, the HQ recipe and one thread. If
// creation fails, it prints the error and returns an empty Pass, which measure checks.
Pass soxr_pass(const Conversion& c, const Input& in) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    std::shared_ptr<soxr> converter(soxr_create(c.input_rate, c.output_rate, 2, &error, &io, &quality, &runtime),
                                    SoxrDeleter{});
    if (error) {
        std::printf("soxr_create failed: %s\n", error);
        return {};
    }
    auto out_left = std::make_shared<std::vector<float>>(8192);
    auto out_right = std::make_shared<std::vector<float>>(8192);
    return [&in, converter, out_left, out_right] {
        // Clears libsoxr's state between rounds, matching reset in our pass.
        soxr_clear(converter.get());
        std::size_t produced = 0;
        for (std::size_t at = 0; at + chunk <= in.frames; at += chunk) {
            const float* const in_ptrs[2] = {in.left.data() + at, in.right.data() + at};
            float* out_ptrs[2] = {out_left->data(), out_right->data()};
            std::size_t done = 0;
            // The consumed-input count is not asked for (nullptr). Output is capped at the
            // 8192-frame buffer, and only the frames written are added.
            soxr_process(converter.get(), in_ptrs, chunk, nullptr, out_ptrs, out_left->size(), &done);
            produced += done;
        }
        return produced;
    };
}

// Overwrites produced on every call, so Figures holds the frame counts of the last round.
double seconds_of(const Pass& pass, std::size_t& produced) {
    const auto start = std::chrono::steady_clock::now();
    produced = pass();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

struct Figures {
    double ours;  // input frames per second
    double soxr;
    std::size_t our_frames;
    std::size_t soxr_frames;
};

Figures measure(const Conversion& c) {
    const Input in = make_input(c.input_rate);
    const Pass ours = our_pass(c, in);
    const Pass soxr = soxr_pass(c, in);
    // A failed libsoxr setup returns zeroed Figures, and main treats a soxr throughput of 0 as a
    // failure.
    if (!soxr) {
        return {};
    }
    double best_ours = 1e30;
    double best_soxr = 1e30;
    Figures f{};
    // The two converters alternate within each round, so a change in machine load falls on both.
    for (int round = 0; round < rounds; ++round) {
        best_ours = std::min(best_ours, seconds_of(ours, f.our_frames));
        best_soxr = std::min(best_soxr, seconds_of(soxr, f.soxr_frames));
    }
    // Throughput is input frames per second: in.frames divided by the fastest pass.
    f.ours = static_cast<double>(in.frames) / best_ours;
    f.soxr = static_cast<double>(in.frames) / best_soxr;
    return f;
}

// The machine's load average over the last minute, as /proc/loadavg gives it; -1 without one.
double load_average() {
    // Reads the first field of /proc/loadavg. If the file is missing or unreadable, it stays at
    // -1.
    double load = -1.0;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1) load = -1.0;
        std::fclose(file);
    }
    return load;
}

}  // namespace

int main() {
    std::printf("stereo, 1024-frame chunks, one thread, %d interleaved rounds of %.0f s of audio each;\n", rounds,
                stream_seconds);
    std::printf("throughput in M input frames per second (output frames of one pass in brackets)\n");
    std::printf("  %-16s %20s %20s %7s\n", "conversion", "ours", "soxr HQ", "ratio");
    double lowest = 1e30;
    for (const Conversion& c : conversions) {
        const Figures f = measure(c);
        // Returns 1 at the first conversion whose libsoxr setup failed; rows already printed stay
        // on the screen.
        if (f.soxr <= 0) {
            return 1;
        }
        // A ratio above 1 means our converter was faster for this conversion.
        const double ratio = f.ours / f.soxr;
        lowest = std::min(lowest, ratio);
        char name[32];
        std::snprintf(name, sizeof name, "%u -> %u", c.input_rate, c.output_rate);
        std::printf("  %-16s %8.2f M (%8zu) %8.2f M (%8zu) %7.2f\n", name, f.ours / 1e6, f.our_frames, f.soxr / 1e6,
                    f.soxr_frames, ratio);
    }
    std::printf("lowest ratio ours / soxr HQ: %.2f (target: at least 1.00)\n", lowest);
    std::printf("load average of the machine at the end: %.1f\n", load_average());
    std::printf("stopband rejection, 23 kHz tone, 48 -> 44.1 kHz: %.1f dB\n",
                orvane::test::stopband_rejection_db(48000, 44100, 23000.0));
    std::printf("passband ripple, 20 Hz to 18 kHz, 44.1 -> 48 kHz: %.5f dB\n",
                orvane::test::passband_ripple_db(44100, 48000, 18000.0));
    return 0;
}
