// Throughput of the sample-rate converter (stereo input frames converted per second) and the
// time it takes to build one.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "resampler_signals.h"

namespace {

// Each iteration converts the same single chunk of chunk_frames input frames, so items per second
// count input frames. A rate pair that create rejects skips the benchmark with the error text.
void BM_ResamplerChunks(benchmark::State& state) {
    const auto input_rate = static_cast<std::uint32_t>(state.range(0));
    const auto output_rate = static_cast<std::uint32_t>(state.range(1));
    auto resampler = orvane::Resampler::create(input_rate, output_rate);
    if (!resampler) {
        state.SkipWithError(resampler.error().c_str());
        return;
    }
    // Different tones on the two channels keep the left and right data distinct.
    const std::vector<float> left = orvane::test::sine(1000.0, input_rate, orvane::Resampler::chunk_frames, 0.5);
    const std::vector<float> right = orvane::test::sine(1500.0, input_rate, orvane::Resampler::chunk_frames, 0.5);
    // The output buffers are sized by max_output_frames, so one chunk's output at this rate pair
    // always fits.
    std::vector<float> out_left(resampler->max_output_frames());
    std::vector<float> out_right(resampler->max_output_frames());
    for (auto _ : state) {
        auto frames = resampler->process(left, right, out_left, out_right);
        benchmark::DoNotOptimize(frames);
        // Makes the writes to the output buffers count as observed, so the conversion work cannot
        // be dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(orvane::Resampler::chunk_frames));
}

BENCHMARK(BM_ResamplerChunks)
    ->ArgNames({"in", "out"})
    ->Args({44100, 48000})
    ->Args({48000, 44100})
    ->Args({44100, 96000})
    ->Args({96000, 48000});

// Building happens on the audio thread at a track start, so its time matters too.
void BM_ResamplerCreate(benchmark::State& state) {
    // Only create is timed. Each resampler is destroyed at the end of its iteration, so its
    // teardown is measured too.
    const auto input_rate = static_cast<std::uint32_t>(state.range(0));
    const auto output_rate = static_cast<std::uint32_t>(state.range(1));
    for (auto _ : state) {
        auto resampler = orvane::Resampler::create(input_rate, output_rate);
        benchmark::DoNotOptimize(resampler);
    }
}

BENCHMARK(BM_ResamplerCreate)
    ->ArgNames({"in", "out"})
    ->Args({44100, 48000})
    ->Args({44100, 192000})
    ->Args({44100, 48001})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
