// Cost of orvane_process by block length, parameter set and kind of input.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "dsp/orvane_dsp.h"

namespace {

// Field order follows the arguments that set_params passes to orvane_set_params.
struct Params {
  float angle = 22.5f, distance = 0.6f, expansion = 0.5f, clarity = 0.0f;
  std::int32_t mode = 0, bypass = 0, head_size = 1, v_bass_on = 0;
  float v_bass_freq = 80.0f, v_bass_weight = 0.35f;
  std::int32_t mid_comp_on = 0;
  float mid_comp_amount = 0.0f;
};

Params all_features_on() {
  Params p;
  p.v_bass_on = 1;
  p.mid_comp_on = 1;
  p.mid_comp_amount = 0.6f;
  p.clarity = 3.0f;
  return p;
}

void set_params(DspEngine* e, const Params& p) {
  orvane_set_params(e, p.angle, p.distance, p.expansion, p.clarity, p.mode, p.bypass, p.head_size,
                    p.v_bass_on, p.v_bass_freq, p.v_bass_weight, p.mid_comp_on, p.mid_comp_amount);
}

// Owns one engine and destroys it through orvane_destroy. Parameters are set before the sample
// rate call, which gets 48000 and 1024.
struct Engine {
  std::unique_ptr<DspEngine, void (*)(DspEngine*)> ptr{orvane_create(), orvane_destroy};
  explicit Engine(const Params& p) {
    set_params(ptr.get(), p);
    orvane_set_sample_rate(ptr.get(), 48000.0, 1024);
  }
};

// Fixed seeds give the same uniform noise in [-level, level] on every run.
std::vector<float> noise(std::size_t n, float level, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-level, level);
  std::vector<float> v(n);
  for (float& x : v) x = dist(gen);
  return v;
}

// Processes a fresh copy of the same noise block every iteration.
void run_noise(benchmark::State& state, Params p, float level, bool move_angle) {
  const auto frames = static_cast<std::int32_t>(state.range(0));
  Engine engine(p);
  const std::vector<float> in_l = noise(frames, level, 1), in_r = noise(frames, level, 2);
  std::vector<float> l(frames), r(frames);
  std::int64_t block = 0;
  for (auto _ : state) {
    // orvane_process works in place, so the input is copied back each iteration. The copy falls
    // inside the timed part.
    l = in_l;
    r = in_r;
    // ++block starts at 1, so the angle runs 11 to 44, then 10, then 11 again, changing every
    // block.
    if (move_angle) p.angle = 10.0f + static_cast<float>(++block % 35);
    set_params(engine.ptr.get(), p);
    orvane_process(engine.ptr.get(), l.data(), r.data(), frames);
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
  }
  // Items are frames, so the rate reads as frames per second.
  state.SetItemsProcessed(state.iterations() * frames);
}

void Defaults(benchmark::State& s) { run_noise(s, Params{}, 0.1f, false); }
void AllFeatures(benchmark::State& s) { run_noise(s, all_features_on(), 0.1f, false); }
void Bypass(benchmark::State& s) {
  Params p = all_features_on();
  p.bypass = 1;
  run_noise(s, p, 0.1f, false);
}
void ParameterEveryBlock(benchmark::State& s) { run_noise(s, all_features_on(), 0.1f, true); }
// A level of 1.5 drives the input past full scale.
void HotInput(benchmark::State& s) { run_noise(s, all_features_on(), 1.5f, false); }

// Silence after a burst: the filter states decay toward zero. A new burst comes every
// half second of audio, outside the timed part.
void DecayingSilence(benchmark::State& state) {
  const auto frames = static_cast<std::int32_t>(state.range(0));
  const Params p = all_features_on();
  Engine engine(p);
  const std::vector<float> burst = noise(4800, 0.5f, 3);
  std::vector<float> l(frames), r(frames), bl, br;
  // Starts far past the limit, so the first iteration plays a burst before any silence is timed.
  std::int64_t since_burst = 1 << 30;
  for (auto _ : state) {
    // 24000 frames is half a second at 48000 Hz. With 4096-frame blocks a burst comes every 6
    // iterations (24576 frames); with 1-frame blocks it comes every 24000.
    if (since_burst >= 24000) {
      state.PauseTiming();
      bl = burst;
      br = burst;
      set_params(engine.ptr.get(), p);
      // The burst is 4800 frames, 0.1 s, processed untimed.
      orvane_process(engine.ptr.get(), bl.data(), br.data(), static_cast<std::int32_t>(bl.size()));
      since_burst = 0;
      state.ResumeTiming();
    }
    std::fill(l.begin(), l.end(), 0.0f);
    std::fill(r.begin(), r.end(), 0.0f);
    // Parameters are set every block, as in run_noise, so the two kinds of benchmark time the same
    // calls.
    set_params(engine.ptr.get(), p);
    orvane_process(engine.ptr.get(), l.data(), r.data(), frames);
    benchmark::DoNotOptimize(l.data());
    since_burst += frames;
  }
  state.SetItemsProcessed(state.iterations() * frames);
}

// Block lengths in frames, from a single frame up to 4096.
#define BLOCKS Arg(1)->Arg(32)->Arg(128)->Arg(480)->Arg(1024)->Arg(4096)
BENCHMARK(Defaults)->BLOCKS;
BENCHMARK(AllFeatures)->BLOCKS;
BENCHMARK(Bypass)->BLOCKS;
BENCHMARK(ParameterEveryBlock)->BLOCKS;
BENCHMARK(HotInput)->BLOCKS;
BENCHMARK(DecayingSilence)->BLOCKS;

}  // namespace

BENCHMARK_MAIN();
