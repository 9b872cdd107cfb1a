#pragma once

// A pair of sections, one per channel, run together in two lanes of one SSE register.

#include "dsp/biquad.h"

namespace orvane::dsp {

typedef float Lanes __attribute__((vector_size(16)));

struct StereoSection {
  Lanes b0, b1, b2, a1, a2, s1, s2;
};

inline StereoSection load_pair(const Biquad& l, const Biquad& r) {
  return {Lanes{l.b0, r.b0, 0, 0}, Lanes{l.b1, r.b1, 0, 0}, Lanes{l.b2, r.b2, 0, 0},
          Lanes{l.a1, r.a1, 0, 0}, Lanes{l.a2, r.a2, 0, 0}, Lanes{l.s1, r.s1, 0, 0},
          Lanes{l.s2, r.s2, 0, 0}};
}

inline void store_state(const StereoSection& p, Biquad& l, Biquad& r) {
  l.s1 = p.s1[0];
  l.s2 = p.s2[0];
  r.s1 = p.s1[1];
  r.s2 = p.s2[1];
}

// The same arithmetic as filter_sample, lane by lane.
inline Lanes filter_lanes(StereoSection& p, Lanes x) {
  const Lanes y = p.b0 * x + p.s1;
  p.s1 = p.b1 * x - p.a1 * y + p.s2;
  p.s2 = p.b2 * x - p.a2 * y;
  return y;
}

}  // namespace orvane::dsp
