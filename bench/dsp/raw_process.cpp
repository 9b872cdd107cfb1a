// Runs raw interleaved stereo 32-bit float audio from a file through the engine with every
// feature on and writes the result: the engine's side of bench/dsp_vs_sox.sh.
//   dsp_raw_process IN.f32 OUT.f32 [RATE]

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "dsp/orvane_dsp.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s IN.f32 OUT.f32 [RATE]\n", argv[0]);
    return 2;
  }
  const double rate = argc > 3 ? std::atof(argv[3]) : 48000.0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(argv[1], "rb"), std::fclose);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(argv[2], "wb"), std::fclose);
  if (!in || !out) {
    std::perror("dsp_raw_process");
    return 1;
  }
  std::unique_ptr<DspEngine, void (*)(DspEngine*)> engine(orvane_create(), orvane_destroy);
  if (!engine) return 1;
  orvane_set_params(engine.get(), 22.5f, 0.6f, 0.5f, 3.0f, 0, 0, 1, 1, 80.0f, 0.35f, 1, 0.6f);
  orvane_set_sample_rate(engine.get(), rate, 1024);

  // Large reads and writes; the engine itself gets blocks of 1024 frames, as from a device.
  constexpr std::size_t kRead = 16384;
  constexpr std::size_t kBlock = 1024;
  std::vector<float> interleaved(2 * kRead), left(kRead), right(kRead);
  for (;;) {
    const std::size_t got = std::fread(interleaved.data(), sizeof(float) * 2, kRead, in.get());
    if (got == 0) break;
    for (std::size_t i = 0; i < got; ++i) {
      left[i] = interleaved[2 * i];
      right[i] = interleaved[2 * i + 1];
    }
    for (std::size_t at = 0; at < got; at += kBlock) {
      const std::size_t n = got - at < kBlock ? got - at : kBlock;
      orvane_process(engine.get(), left.data() + at, right.data() + at, static_cast<std::int32_t>(n));
    }
    for (std::size_t i = 0; i < got; ++i) {
      interleaved[2 * i] = left[i];
      interleaved[2 * i + 1] = right[i];
    }
    if (std::fwrite(interleaved.data(), sizeof(float) * 2, got, out.get()) != got) {
      std::perror("dsp_raw_process");
      return 1;
    }
  }
  return 0;
}
