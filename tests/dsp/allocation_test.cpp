// Allocation behaviour of the engine, watched through a replaced global operator new.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "test_signals.h"

namespace {

bool refuse_large_allocations = false;
bool counting = false;
int allocations = 0;

void* allocate(std::size_t size) {
  if (counting) ++allocations;
  if (refuse_large_allocations && size >= 1024) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* allocate_or_throw(std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}

}  // namespace

// Every form the engine or the test framework may use, so that all memory goes through
// malloc and free. Not inlined: seen together with a new-expression, free looks mismatched.
void* operator new(std::size_t size) { return allocate_or_throw(size); }
void* operator new[](std::size_t size) { return allocate_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace orvane::dsp::testing {
namespace {

// The first preparation cannot allocate its delay storage: no exception leaves, and the
// engine passes audio through until a later preparation succeeds.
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

TEST(EngineAllocation, ProcessingAndParametersNeverAllocate) {
  EngineParams p = all_features_on();
  auto e = prepared_engine(48000.0, p);
  Stereo s = noise(48000, 1.5f);
  allocations = 0;
  counting = true;
  for (std::size_t block : {1u, 480u, 4096u}) {
    p.angle += 1.0f;
    p.mode = 1 - p.mode;
    process_in_blocks(e.get(), p, s, block);
    orvane_get_clip(e.get());
    orvane_get_vbass_level(e.get());
  }
  counting = false;
  EXPECT_EQ(allocations, 0);
}

TEST(EngineAllocation, OnlyTheFirstPreparationAllocates) {
  auto e = prepared_engine(48000.0);
  allocations = 0;
  counting = true;
  orvane_set_sample_rate(e.get(), 44100.0, 512);
  counting = false;
  EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace orvane::dsp::testing
