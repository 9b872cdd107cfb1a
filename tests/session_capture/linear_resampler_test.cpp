// The linear converter from the mix rate to the output rate.
#include <cmath>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "session_capture/linear_resampler.h"

namespace orvane {
namespace {

// Stereo frames whose left side is the frame number and whose right side is its negative.
std::vector<float> ramp(std::size_t first, std::size_t count) {
    std::vector<float> out;
    for (std::size_t i = first; i < first + count; ++i) {
        out.push_back(static_cast<float>(i));
        out.push_back(-static_cast<float>(i));
    }
    return out;
}

// Feeds the frames in chunks of the given sizes, in turn, and joins the output.
std::vector<float> convert_in_chunks(const std::vector<float>& input, double ratio,
                                     const std::vector<std::size_t>& chunk_frames) {
    LinearResampleState state;
    std::vector<float> out;
    std::size_t at = 0;
    for (std::size_t k = 0; at < input.size(); ++k) {
        const std::size_t frames = chunk_frames[k % chunk_frames.size()];
        const std::size_t end = std::min(input.size(), at + 2 * frames);
        const auto chunk = linear_resample(state, ratio, {input.data() + at, end - at});
        out.insert(out.end(), chunk.begin(), chunk.end());
        at = end;
    }
    return out;
}

TEST(LinearResample, From44100To48000GivesAbout48000FramesASecond) {
    const double ratio = 44100.0 / 48000.0;
    const auto out = convert_in_chunks(ramp(0, 44100), ratio, {441});
    EXPECT_NEAR(static_cast<double>(out.size() / 2), 48000.0, 2.0);
}

TEST(LinearResample, ThePositionCarriesAcrossChunksWithoutGapOrRepeat) {
    // On a ramp, output frame k must be exactly k * ratio, whatever the chunking.
    const double ratio = 44100.0 / 48000.0;
    const auto input = ramp(0, 5000);
    for (const std::vector<std::size_t>& sizes :
         {std::vector<std::size_t>{5000}, {441}, {1}, {3, 1, 700, 2}, {480, 479}}) {
        const auto out = convert_in_chunks(input, ratio, sizes);
        ASSERT_GE(out.size() / 2, 5400u);
        for (std::size_t k = 0; k < out.size() / 2; ++k) {
            const double expected = static_cast<double>(k) * ratio;
            ASSERT_NEAR(out[2 * k], expected, 1e-3 * (1 + expected * 1e-3)) << "frame " << k;
            ASSERT_NEAR(out[2 * k + 1], -expected, 1e-3 * (1 + expected * 1e-3)) << "frame " << k;
        }
    }
}

TEST(LinearResample, DownwardRatiosSkipFramesEvenly) {
    const auto out = convert_in_chunks(ramp(0, 960), 2.0, {96});
    ASSERT_GE(out.size() / 2, 475u);
    for (std::size_t k = 0; k < out.size() / 2; ++k) ASSERT_FLOAT_EQ(out[2 * k], 2.0f * k);
}

TEST(LinearResample, WaitsForTheFollowingFrameAndStartsAfreshWhenReset) {
    LinearResampleState state;
    EXPECT_TRUE(linear_resample(state, 0.5, ramp(0, 1)).empty());  // one frame: nothing yet
    EXPECT_THAT(linear_resample(state, 0.5, ramp(1, 1)), testing::ElementsAre(0.0f, -0.0f, 0.5f, -0.5f));
    state.reset();
    EXPECT_TRUE(state.pending.empty());
    EXPECT_EQ(state.position, 0.0);
    EXPECT_THAT(linear_resample(state, 1.0, ramp(10, 3)), testing::ElementsAre(10.0f, -10.0f, 11.0f, -11.0f));
}

}  // namespace
}  // namespace orvane
