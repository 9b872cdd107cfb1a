/*
 * Tests how the input callback turns blocks of interleaved samples into stereo chunks sent through
 * a bounded channel to the output side. A block of any channel count keeps its first two channels
 * per frame, and a one-sample frame is doubled. Further tests cover a full channel, where new
 * chunks are dropped, and a channel whose receiver is gone.
 */
#include <chrono>
#include <cstdint>
#include <future>
#include <numeric>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/input_callback.h"
#include "captured_stderr.h"

namespace orvane {
namespace {

// Yields 1, 2, …, n, so every sample is nonzero and distinct and its position in a chunk shows.
std::vector<float> counting(std::size_t n) {
    std::vector<float> samples(n);
    std::iota(samples.begin(), samples.end(), 1.0f);
    return samples;
}

struct FoldCase {
    const char* label;
    std::uint16_t channels;
    std::vector<float> block;
    std::vector<float> chunk;
};

class InputFolding : public testing::TestWithParam<FoldCase> {};

// Each case pairs a block and its channel count with the one chunk it must yield; an empty block
// still sends one empty chunk.
TEST_P(InputFolding, EveryBlockBecomesOneInterleavedStereoChunk) {
    const auto& c = GetParam();
    auto [data_tx, data_rx] = make_bounded_channel<AudioChunk>(audio_data_channel_capacity);
    InputCallbackState state{std::move(data_tx), c.channels};
    on_input_data(state, c.block);
    auto chunk = data_rx.try_recv();
    ASSERT_TRUE(chunk.has_value());
    EXPECT_EQ(*chunk, c.chunk);
    // Nothing else may be queued, so one block yields exactly one chunk.
    EXPECT_EQ(data_rx.size(), 0u);
}

std::vector<float> each_twice(const std::vector<float>& samples) {
    std::vector<float> doubled;
    for (float s : samples) doubled.insert(doubled.end(), {s, s});
    return doubled;
}

// Traced for ThirdChannelIgnored: the frames (1,2,3), (4,5,6) and (7) give 1,2 and 4,5, and the
// lone 7 is doubled to 7,7.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputFolding,
    testing::Values(FoldCase{"Mono480", 1, counting(480), each_twice(counting(480))},
                    FoldCase{"Stereo960", 2, counting(960), counting(960)},
                    FoldCase{"StereoWithShortLastFrame", 2, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 5}},
                    FoldCase{"ThirdChannelIgnored", 3, {1, 2, 3, 4, 5, 6, 7}, {1, 2, 4, 5, 7, 7}},
                    FoldCase{"SixChannelsLastFrameOfTwo", 6, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 7, 8}},
                    FoldCase{"EmptyMonoBlock", 1, {}, {}}, FoldCase{"EmptyStereoBlock", 2, {}, {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(InputCallback, FullChannelDropsTheNewChunkAndTakesLaterOnesOnceDrained) {
    auto [data_tx, data_rx] = make_bounded_channel<AudioChunk>(audio_data_channel_capacity);
    InputCallbackState state{std::move(data_tx), 2};
    // Sixty-four one-frame blocks fill the channel only if its capacity is 64, as the size check
    // below assumes.
    for (int block = 0; block < 64; ++block) on_input_data(state, std::vector<float>{float(block), 0.0f});
    on_input_data(state, std::vector<float>{-1.0f, -1.0f});  // no room: dropped
    ASSERT_EQ(data_rx.size(), 64u);
    // Chunks come out in the order sent, tagged by their first sample.
    for (int block = 0; block < 64; ++block) EXPECT_EQ(data_rx.try_recv()->front(), float(block));
    on_input_data(state, std::vector<float>{7.0f, 8.0f});
    auto chunk = data_rx.try_recv();
    ASSERT_TRUE(chunk.has_value());
    EXPECT_EQ(*chunk, (std::vector<float>{7.0f, 8.0f}));
}

// Once the output side has dropped its receiver, every block is dropped at once: the callback
// neither waits nor retries, throws nothing and reports nothing. The blocks run on a thread of
// their own that owns the state, so that a callback that never returns fails the test instead
// of hanging it.
TEST(InputCallback, KeepsReturningAfterTheOutputSideHasGone) {
    test::CapturedStderr captured;
    auto [data_tx, data_rx] = make_bounded_channel<AudioChunk>(audio_data_channel_capacity);
    { auto gone = std::move(data_rx); }
    std::promise<bool> returned;
    auto all_returned = returned.get_future();
    std::thread stream([state = InputCallbackState{std::move(data_tx), 1}, returned = std::move(returned)]() mutable {
        try {
            for (int block = 0; block < 100; ++block) on_input_data(state, counting(1024));
            returned.set_value(true);
        } catch (...) {
            returned.set_value(false);
        }
    });
    if (all_returned.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // Joining a stuck thread would hang the test, so it is detached instead.
        stream.detach();
        FAIL() << "the callback did not return";
    }
    stream.join();
    EXPECT_TRUE(all_returned.get()) << "the callback threw";
    EXPECT_EQ(captured.text(), "");
}

}  // namespace
}  // namespace orvane
