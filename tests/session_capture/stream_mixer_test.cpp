// Summing the streams of one capture into one timeline.
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "session_capture/stream_mixer.h"

namespace orvane {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

std::vector<float> frames(std::size_t count, float value) { return std::vector<float>(2 * count, value); }

TEST(StreamMixer, OneStreamPassesAtOnce) {
    StreamMixer mixer(4);
    mixer.add(7, std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f});
    EXPECT_THAT(mixer.take_mixed(), ElementsAre(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_THAT(mixer.take_mixed(), IsEmpty());
}

TEST(StreamMixer, StreamsAreSummedFrameByFrame) {
    StreamMixer mixer(100);
    mixer.add(1, frames(3, 0.25f));
    mixer.add(2, frames(2, 0.5f));
    EXPECT_THAT(mixer.take_mixed(), ElementsAre(0.75f, 0.75f, 0.75f, 0.75f));
    mixer.add(2, frames(2, 0.5f));
    // The third frame of stream 1 meets the third of stream 2; stream 2's fourth waits.
    EXPECT_THAT(mixer.take_mixed(), ElementsAre(0.75f, 0.75f));
    mixer.add(1, frames(1, 0.25f));
    EXPECT_THAT(mixer.take_mixed(), ElementsAre(0.75f, 0.75f));
}

TEST(StreamMixer, AStalledStreamHoldsTheOthersBackByTheLagAtMost) {
    StreamMixer mixer(4);
    mixer.add(1, frames(2, 0.5f));
    mixer.add(2, frames(2, 0.25f));
    EXPECT_EQ(mixer.take_mixed().size(), 4u);
    mixer.add(1, frames(3, 0.5f));  // stream 2 stalls
    EXPECT_THAT(mixer.take_mixed(), IsEmpty());
    mixer.add(1, frames(3, 0.5f));  // 6 frames ahead: 2 of them go out with stream 2 silent
    EXPECT_EQ(mixer.take_mixed(), frames(2, 0.5f));
    // Stream 2 is idle now and no longer holds stream 1 back.
    mixer.add(1, frames(1, 0.5f));
    EXPECT_EQ(mixer.take_mixed(), frames(5, 0.5f));
    // When it plays again it joins at the present.
    mixer.add(2, frames(1, 0.25f));
    mixer.add(1, frames(1, 0.5f));
    EXPECT_EQ(mixer.take_mixed(), frames(1, 0.75f));
}

TEST(StreamMixer, ARemovedStreamNoLongerCounts) {
    StreamMixer mixer(100);
    mixer.add(1, frames(1, 0.5f));
    mixer.add(2, frames(3, 0.25f));
    EXPECT_EQ(mixer.take_mixed(), frames(1, 0.75f));
    mixer.remove(1);
    EXPECT_EQ(mixer.take_mixed(), frames(2, 0.25f));
}

}  // namespace
}  // namespace orvane
