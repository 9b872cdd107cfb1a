// What the capture path costs per second of audio, without the sound server: the format
// conversion of every fragment, the mix of the tree's streams and the rate conversion.
// The figure "cpu_per_audio_s" is seconds of CPU per second of captured audio.
#include <cmath>
#include <cstddef>
#include <vector>

#include <benchmark/benchmark.h>

#include "session_capture/linear_resampler.h"
#include "session_capture/stereo_frames.h"
#include "session_capture/stream_mixer.h"

namespace orvane {
namespace {

// One second of the mix: fragments of 10 ms per stream, as the monitor streams deliver them.
void capture_one_second(benchmark::State& state) {
    const auto streams = static_cast<std::uint32_t>(state.range(0));
    const auto mix_rate = static_cast<std::uint32_t>(state.range(1));
    constexpr std::uint32_t kTargetRate = 48000;
    const std::size_t fragment_frames = mix_rate / 100;
    std::vector<float> fragment(2 * fragment_frames);
    for (std::size_t i = 0; i < fragment.size(); ++i) fragment[i] = 0.1f * std::sin(0.01f * float(i));
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(fragment.data()),
                                           fragment.size() * sizeof(float));
    const StreamFormat format{mix_rate, 2, SampleEncoding::float32le};

    StreamMixer mixer(3 * fragment_frames);
    LinearResampleState resample;
    std::vector<float> scratch;
    for (auto _ : state) {
        for (int f = 0; f < 100; ++f) {
            for (std::uint32_t s = 0; s < streams; ++s) {
                scratch.clear();
                append_stereo_frames(bytes, format, scratch);
                mixer.add(s, scratch);
            }
            auto chunk = mixer.take_mixed();
            if (mix_rate != kTargetRate)
                chunk = linear_resample(resample, double(mix_rate) / kTargetRate, chunk);
            benchmark::DoNotOptimize(chunk.data());
        }
    }
    state.counters["cpu_per_audio_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate |
                                                           benchmark::Counter::kInvert);
}

BENCHMARK(capture_one_second)
    ->ArgNames({"streams", "mix_rate"})
    ->Args({1, 48000})
    ->Args({2, 48000})
    ->Args({1, 44100})
    ->Args({4, 44100})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvane

BENCHMARK_MAIN();
