// The first preparation cannot allocate its delay storage: no exception leaves, and the
// engine passes audio through until a later preparation succeeds.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "test_signals.h"

namespace {

bool refuse_large_allocations = false;

}  // namespace

void* operator new(std::size_t size) {
  if (refuse_large_allocations && size >= 1024) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace orvane::dsp::testing {
namespace {

TEST(EngineRegression, SampleRateWithoutDelayStorageLeavesThePassThroughState) {
  EnginePtr e(orvane_create());
  set_params(e.get(), all_features_on());
  refuse_large_allocations = true;
  orvane_set_sample_rate(e.get(), 48000.0, 1024);
  refuse_large_allocations = false;

  const Stereo input = noise(480, 2.0f);
  Stereo s = input;
  process_in_blocks(e.get(), all_features_on(), s, 480);
  EXPECT_EQ(s.left, input.left);
  EXPECT_EQ(orvane_get_clip(e.get()), 0);

  orvane_set_sample_rate(e.get(), 48000.0, 1024);
  process_in_blocks(e.get(), all_features_on(), s, 480);
  EXPECT_NE(s.left, input.left);
  EXPECT_EQ(orvane_get_clip(e.get()), 1);
}

}  // namespace
}  // namespace orvane::dsp::testing
