// The output callback in steady running (no diagnostic line due) allocates nothing. Counting
// replaces the global operator new, which AddressSanitizer owns in sanitizer builds: there the
// check is skipped.

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "output_callback_rig.h"

#ifndef __SANITIZE_ADDRESS__
namespace {

thread_local bool counting = false;
std::atomic<int> allocations{0};

void* counted_allocation(std::size_t size) {
  if (counting) allocations.fetch_add(1);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
#else
namespace {
thread_local bool counting = false;
std::atomic<int> allocations{0};
}  // namespace
#endif

namespace orvane::test {
namespace {

#ifdef __SANITIZE_ADDRESS__
constexpr bool counting_available = false;
#else
constexpr bool counting_available = true;
#endif

// Runs callbacks 121 to 199 (past the file lines, before the next cadence line) counting
// allocations on this thread.
template <class Feed>
int allocations_in_steady_blocks(CallbackRig& rig, std::vector<float>& buffer, Feed feed) {
  for (int cb = 1; cb <= 120; ++cb) {
    feed();
    on_output_data(*rig.state, buffer);
  }
  allocations = 0;
  for (int cb = 121; cb < 200; ++cb) {
    feed();
    counting = true;
    on_output_data(*rig.state, buffer);
    counting = false;
  }
  return allocations.load();
}

TEST(CallbackAllocation, LiveInputBlocksAllocateNothing) {
  if (!counting_available) GTEST_SKIP() << "operator new belongs to AddressSanitizer here";
  CallbackRig rig(48000, make_engine_handle());
  std::vector<float> buffer(960);
  const AudioChunk chunk(960, 0.25f);
  EXPECT_EQ(allocations_in_steady_blocks(rig, buffer, [&] { rig.send(chunk); }), 0);
}

class FileAllocation : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(FileAllocation, FileBlocksAllocateNothing) {
  if (!counting_available) GTEST_SKIP() << "operator new belongs to AddressSanitizer here";
  CallbackRig rig(48000, make_engine_handle());
  TestTrack track = rig.play_track(GetParam());
  track.push(sine_frames(GetParam() * 3, 440.0, GetParam(), 0.5f));
  std::vector<float> buffer(960);
  EXPECT_EQ(allocations_in_steady_blocks(rig, buffer, [] {}), 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, FileAllocation, ::testing::Values(48000u, 44100u, 96000u));

}  // namespace
}  // namespace orvane::test
