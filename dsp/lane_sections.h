#pragma once

// Biquad sections run side by side in the lanes of one vector register. Each lane does
// exactly filter_sample's arithmetic, in the same order, so results match the plain
// per-sample sections bit for bit.

#include <cstdint>

#include "dsp/biquad.h"

namespace orvane::dsp {

typedef float Lanes4 __attribute__((vector_size(16)));
typedef float Lanes8 __attribute__((vector_size(32)));
typedef std::int32_t Mask8 __attribute__((vector_size(32)));

template <typename V>
struct LaneSections {
  V b0, b1, b2, a1, a2, s1, s2;
};

inline constexpr int lane_count(Lanes4) { return 4; }
inline constexpr int lane_count(Lanes8) { return 8; }

// Lane k runs *sections[k]; lanes without a section run an idle identity.
template <typename V, int N>
LaneSections<V> load_lanes(Biquad* const (&sections)[N]) {
  LaneSections<V> g{};
  for (int k = 0; k < N; ++k) {
    g.b0[k] = sections[k]->b0;
    g.b1[k] = sections[k]->b1;
    g.b2[k] = sections[k]->b2;
    g.a1[k] = sections[k]->a1;
    g.a2[k] = sections[k]->a2;
    g.s1[k] = sections[k]->s1;
    g.s2[k] = sections[k]->s2;
  }
  for (int k = N; k < lane_count(V{}); ++k) g.b0[k] = 1.0f;
  return g;
}

template <typename V, int N>
void store_lanes(const LaneSections<V>& g, Biquad* const (&sections)[N]) {
  for (int k = 0; k < N; ++k) {
    sections[k]->s1 = g.s1[k];
    sections[k]->s2 = g.s2[k];
  }
}

// Replaces each lane of `signal` by its section's output. (Vectors go by reference: these
// run inside functions built for several instruction sets.)
template <typename V>
inline __attribute__((always_inline)) void filter_lanes(LaneSections<V>& g, V& signal) {
  const V x = signal;
  const V y = g.b0 * x + g.s1;
  g.s1 = g.b1 * x - g.a1 * y + g.s2;
  g.s2 = g.b2 * x - g.a2 * y;
  signal = y;
}

// As above, but a lane whose `hold` is set passes its input through and keeps its state
// words.
inline __attribute__((always_inline)) void filter_lanes(LaneSections<Lanes8>& g, Lanes8& signal,
                                                     const Mask8& hold) {
  const Lanes8 x = signal;
  const Lanes8 y = g.b0 * x + g.s1;
  const Lanes8 s1 = g.b1 * x - g.a1 * y + g.s2;
  const Lanes8 s2 = g.b2 * x - g.a2 * y;
  g.s1 = hold ? g.s1 : s1;
  g.s2 = hold ? g.s2 : s2;
  signal = hold ? x : y;
}

}  // namespace orvane::dsp
