/*
 * Gives the engine tests stereo buffers, seeded noise, a mirror of the twelve arguments of
 * orvane_set_params, and an owning engine pointer. prepared_engine sets the parameters before the
 * sample rate. process_in_blocks sends the parameters again before every block, including a
 * shorter last one. Equal arguments to noise() give equal buffers, which lets tests feed two
 * engines the same signal and compare the outputs exactly.
 */
#pragma once

// Small helpers shared by the engine tests.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "dsp/orvane_dsp.h"

namespace orvane::dsp::testing {

struct Stereo {
  std::vector<float> left;
  std::vector<float> right;
};

// Uncorrelated uniform noise of the given peak level.
inline Stereo noise(std::size_t frames, float level, unsigned seed = 7) {
  // A fixed seed makes the samples repeat from run to run. Left and right draws alternate, so the
  // two channels differ.
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-level, level);
  Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
  for (std::size_t i = 0; i < frames; ++i) {
    s.left[i] = dist(gen);
    s.right[i] = dist(gen);
  }
  return s;
}

struct EngineParams {
  float angle = 22.5f;
  float distance = 0.6f;
  float expansion = 0.5f;
  float clarity = 0.0f;
  std::int32_t mode = 0;
  std::int32_t bypass = 0;
  std::int32_t head_size = 1;
  std::int32_t v_bass_on = 0;
  float v_bass_freq = 80.0f;
  float v_bass_weight = 0.35f;
  std::int32_t mid_comp_on = 0;
  float mid_comp_amount = 0.0f;
};

inline EngineParams all_features_on() {
  EngineParams p;
  p.v_bass_on = 1;
  p.mid_comp_on = 1;
  p.mid_comp_amount = 0.6f;
  p.clarity = 3.0f;
  return p;
}

inline void set_params(DspEngine* e, const EngineParams& p) {
  orvane_set_params(e, p.angle, p.distance, p.expansion, p.clarity, p.mode, p.bypass,
                    p.head_size, p.v_bass_on, p.v_bass_freq, p.v_bass_weight, p.mid_comp_on,
                    p.mid_comp_amount);
}

// Runs the signal in blocks of `block` frames, setting the parameters before every block
// as the application does.
inline void process_in_blocks(DspEngine* e, const EngineParams& p, Stereo& s, std::size_t block) {
  for (std::size_t at = 0; at < s.left.size(); at += block) {
    // The last block takes what is left: 1000 frames in blocks of 480 run as 480, 480 and 40.
    const std::size_t n = std::min(block, s.left.size() - at);
    set_params(e, p);
    orvane_process(e, s.left.data() + at, s.right.data() + at, static_cast<std::int32_t>(n));
  }
}

struct EngineDeleter {
  // Lets unique_ptr release engines through orvane_destroy instead of delete.
  void operator()(DspEngine* e) const { orvane_destroy(e); }
};
using EnginePtr = std::unique_ptr<DspEngine, EngineDeleter>;

// Parameters go in first, then the rate, so the engine is prepared with these settings already in
// place.
inline EnginePtr prepared_engine(double rate, const EngineParams& p = {}) {
  EnginePtr e(orvane_create());
  set_params(e.get(), p);
  orvane_set_sample_rate(e.get(), rate, 1024);
  return e;
}

}  // namespace orvane::dsp::testing
