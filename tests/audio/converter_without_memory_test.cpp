// The output callback when the memory for a new converter cannot be had. Failing allocations
// needs the replaced operator new of allocation_hooks.h, which sanitizer builds do without:
// there the test is skipped.

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "allocation_hooks.h"
#include "output_callback_rig.h"

namespace orvane::test {
namespace {

// One callback in which every allocation on this thread fails; true when an exception came out.
bool run_without_memory(CallbackRig& rig, std::vector<float>& block) {
  fail_allocations = true;
  bool threw = false;
  try {
    on_output_data(*rig.state, block);
  } catch (...) {
    threw = true;
  }
  fail_allocations = false;
  return threw;
}

bool silent(const std::vector<float>& block) {
  return std::all_of(block.begin(), block.end(), [](float sample) { return sample == 0.0f; });
}

// The track start of a 44.1 kHz file on a 48 kHz device builds a converter. Without memory for
// it the callback returns normally (an exception would end in the sound server's C code), the
// track plays as silence at the device's pace to its end and the queue moves on; the next track
// at that rate, with memory to spare, builds its converter and sounds.
TEST(ConverterWithoutMemory, TrackPlaysSilentlyToItsEndAndTheNextTrackIsConverted) {
  if (!allocation_hooks_available) GTEST_SKIP() << "operator new belongs to AddressSanitizer here";
  CallbackRig rig(48000);
  TestTrack first = rig.play_track(44100, 2);
  first.push(constant_frames(4410, 0.5f));
  first.finish();
  std::vector<float> block(960, 7.0f);
  ASSERT_FALSE(run_without_memory(rig, block));
  EXPECT_FALSE(rig.state->resampler.has_value());
  EXPECT_TRUE(silent(block));

  bool moved_on = false;
  for (int n = 0; n < 20 && !moved_on; ++n) {
    EXPECT_TRUE(silent(rig.run(480))) << "block " << n;
    rig.with_playback([&](PlaybackState& pb) { moved_on = pb.pending_path.has_value(); });
  }
  ASSERT_TRUE(moved_on);
  rig.with_playback([](PlaybackState& pb) { EXPECT_EQ(pb.current_index, 1u); });

  TestTrack second = rig.play_track(44100);
  second.push(constant_frames(44100, 0.5f));
  for (int n = 0; n < 10; ++n) rig.run(480);
  EXPECT_TRUE(rig.state->resampler.has_value());
  EXPECT_FALSE(silent(rig.run(480)));
}

}  // namespace
}  // namespace orvane::test
