// The output callback allocates nothing from its first block on, diagnostic lines and track
// starts included (but for the first converter of a file rate). The count needs the replaced
// operator new of allocation_hooks.h, which sanitizer builds do without: there the check is
// skipped.

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "allocation_hooks.h"
#include "output_callback_rig.h"

namespace orvane::test {
namespace {

// Runs callbacks 1 to 200 (a track start or the jitter buffer's opening, and every
// diagnostic line of the first blocks, among them), counting allocations on this thread;
// returns the callbacks that allocated.
template <class Feed>
std::vector<int> allocating_callbacks(CallbackRig& rig, std::vector<float>& buffer, Feed feed) {
  std::vector<int> allocating;
  allocating.reserve(200);
  for (int cb = 1; cb <= 200; ++cb) {
    feed(cb);
    allocations_counted = 0;
    count_allocations = true;
    on_output_data(*rig.state, buffer);
    count_allocations = false;
    if (allocations_counted.load() > 0) allocating.push_back(cb);
  }
  return allocating;
}

using Callbacks = std::vector<int>;

// Live input as it comes: steadily, with a backlog before the output plays, with a stall
// whose backlog is cut while the buffer plays, and a server period's chunks at a time, which
// raises the buffer's limit.
struct LiveFeed {
  const char* name;
  int chunks_before_first_block;
  int stall_at;
  int period = 1024;  // frames of input that come at once
};

class LiveInputAllocation : public ::testing::TestWithParam<LiveFeed> {};

TEST_P(LiveInputAllocation, LiveInputBlocksAllocateNothing) {
  if (!allocation_hooks_available) GTEST_SKIP() << "operator new belongs to AddressSanitizer here";
  CallbackRig rig(48000, make_engine_handle());
  std::vector<float> buffer(960);
  const AudioChunk chunk(2048, 0.25f);  // 1,024 frames, as the input stream delivers them
  for (int n = 0; n < GetParam().chunks_before_first_block; ++n) rig.send(chunk);
  int owed = 0;  // input stream blocks of 1,024 frames for output blocks of 480
  const auto feed = [&](int cb) {
    owed += 480;
    const int chunks = cb == GetParam().stall_at ? 20 : 0;
    for (int n = 0; n < chunks; ++n) rig.send(chunk);
    for (; owed >= GetParam().period; owed -= GetParam().period)
      for (int n = 0; n < GetParam().period / 1024; ++n) rig.send(chunk);
  };
  EXPECT_EQ(allocating_callbacks(rig, buffer, feed), Callbacks{});
}

INSTANTIATE_TEST_SUITE_P(Feeds, LiveInputAllocation,
                         ::testing::Values(LiveFeed{"steady", 0, 0}, LiveFeed{"start_up_backlog", 40, 0},
                                           LiveFeed{"stall_backlog", 0, 120},
                                           LiveFeed{"long_server_period", 0, 0, 8192}),
                         [](const auto& info) { return std::string(info.param.name); });

class FileAllocation : public ::testing::TestWithParam<std::uint32_t> {};

// Only the first track start at a rate other than the device's builds a converter (and may
// allocate); the next track at that rate resets it. Nothing else allocates.
TEST_P(FileAllocation, FileBlocksAllocateNothingButTheFirstConverter) {
  if (!allocation_hooks_available) GTEST_SKIP() << "operator new belongs to AddressSanitizer here";
  const std::uint32_t rate = GetParam();
  CallbackRig rig(48000, make_engine_handle());
  std::vector<float> buffer(960);
  const Callbacks first_start = rate == 48000 ? Callbacks{} : Callbacks{1};
  for (const Callbacks& allowed : {first_start, Callbacks{}}) {
    TestTrack track = rig.play_track(rate);
    track.push(sine_frames(rate * 3, 440.0, rate, 0.5f));
    EXPECT_EQ(allocating_callbacks(rig, buffer, [](int) {}), allowed);
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, FileAllocation, ::testing::Values(48000u, 44100u, 96000u));

}  // namespace
}  // namespace orvane::test
