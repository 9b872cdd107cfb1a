// Converts the same 44.1 kHz stereo signal to 48 kHz with our converter and with libsoxr at
// its high-quality setting, in 1024-frame chunks on one thread, and prints both throughputs,
// their ratio, and our converter's stopband rejection and passband ripple.

#include <soxr.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "resampler_signals.h"

namespace {

constexpr std::uint32_t input_rate = 44100;
constexpr std::uint32_t output_rate = 48000;
constexpr std::size_t stream_frames = 10 * input_rate;
constexpr int rounds = 7;

// Input frames per second of the fastest of several rounds over the whole stream.
double frames_per_second(const std::function<void()>& convert_stream) {
    double best = 1e30;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        convert_stream();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return static_cast<double>(stream_frames) / best;
}

struct Input {
    std::vector<float> left = orvane::test::sine(997.0, input_rate, stream_frames, 0.5);
    std::vector<float> right = orvane::test::sine(3001.0, input_rate, stream_frames, 0.5);
};

double ours(const Input& in) {
    auto resampler = orvane::Resampler::create(input_rate, output_rate);
    std::vector<float> out_left(resampler->max_output_frames());
    std::vector<float> out_right(resampler->max_output_frames());
    std::size_t produced = 0;
    const double speed = frames_per_second([&] {
        resampler->reset();
        produced = 0;
        for (std::size_t at = 0; at + orvane::Resampler::chunk_frames <= stream_frames;
             at += orvane::Resampler::chunk_frames) {
            const std::span<const float> left(in.left.data() + at, orvane::Resampler::chunk_frames);
            const std::span<const float> right(in.right.data() + at, orvane::Resampler::chunk_frames);
            produced += resampler->process(left, right, out_left, out_right).value_or(0);
        }
    });
    std::printf("ours:    %zu output frames per pass\n", produced);
    return speed;
}

double soxr_hq(const Input& in) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_t soxr = soxr_create(input_rate, output_rate, 2, &error, &io, &quality, &runtime);
    if (error) {
        std::printf("soxr_create failed: %s\n", error);
        return 0;
    }
    std::vector<float> out_left(4096);
    std::vector<float> out_right(4096);
    std::size_t produced = 0;
    const double speed = frames_per_second([&] {
        soxr_clear(soxr);
        produced = 0;
        for (std::size_t at = 0; at + orvane::Resampler::chunk_frames <= stream_frames;
             at += orvane::Resampler::chunk_frames) {
            const float* const in_ptrs[2] = {in.left.data() + at, in.right.data() + at};
            float* out_ptrs[2] = {out_left.data(), out_right.data()};
            std::size_t used = 0;
            std::size_t done = 0;
            soxr_process(soxr, in_ptrs, orvane::Resampler::chunk_frames, &used, out_ptrs, out_left.size(), &done);
            produced += done;
        }
    });
    std::printf("soxr HQ: %zu output frames per pass (engine %s)\n", produced, soxr_engine(soxr));
    soxr_delete(soxr);
    return speed;
}

}  // namespace

int main() {
    const Input in;
    const double our_speed = ours(in);
    const double soxr_speed = soxr_hq(in);
    std::printf("44.1 -> 48 kHz stereo, 1024-frame chunks, one thread (input frames per second):\n");
    std::printf("  ours     %8.2f M\n", our_speed / 1e6);
    std::printf("  soxr HQ  %8.2f M\n", soxr_speed / 1e6);
    std::printf("  ratio ours / soxr HQ: %.2f\n", our_speed / soxr_speed);
    std::printf("stopband rejection, 23 kHz tone, 48 -> 44.1 kHz: %.1f dB\n",
                orvane::test::stopband_rejection_db(48000, 44100, 23000.0));
    std::printf("passband ripple, 20 Hz to 18 kHz, 44.1 -> 48 kHz: %.5f dB\n",
                orvane::test::passband_ripple_db(44100, 48000, 18000.0));
    return soxr_speed > 0 ? 0 : 1;
}
