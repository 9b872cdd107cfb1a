#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "audio/audio_handle.h"
#include "captured_stderr.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::CapturedStderr;
using test::lines_without_times;

const std::vector<std::string> drop_lines = {
    "[ORVANE] AudioHandle::drop — signalling audio thread",
    "[ORVANE] AudioHandle::drop — stop_tx dropped, joining thread…",
    "[ORVANE] AudioHandle::drop — thread joined, handle fully dead",
};

TEST(AudioHandle, DropDisconnectsTheStopChannelAndWaitsForTheThread) {
    CapturedStderr captured;
    auto [stop_tx, stop_rx] = make_bounded_channel<Signal>(1);
    std::atomic<bool> finished{false};
    std::optional<AudioHandle> handle;
    handle.emplace(std::move(stop_tx), std::thread([&finished, stop_rx = std::move(stop_rx)]() mutable {
                       const auto received = stop_rx.recv();
                       EXPECT_EQ(received.error(), ChannelError::disconnected);
                       std::this_thread::sleep_for(50ms);  // the drop must wait out this tail
                       finished = true;
                   }));
    std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(finished);
    handle.reset();
    EXPECT_TRUE(finished);
    EXPECT_EQ(lines_without_times(captured.lines(), "[ORVANE] AudioHandle"), drop_lines);
}

TEST(AudioHandle, DropOfAnEndedThreadPrintsEveryLineAndReturns) {
    CapturedStderr captured;
    auto [stop_tx, stop_rx] = make_bounded_channel<Signal>(1);
    std::atomic<bool> done{false};
    std::thread ended([&done, stop_rx = std::move(stop_rx)] { done = true; });
    while (!done) std::this_thread::sleep_for(1ms);
    std::optional<AudioHandle> handle;
    handle.emplace(std::move(stop_tx), std::move(ended));
    handle.reset();
    EXPECT_EQ(lines_without_times(captured.lines(), "[ORVANE] AudioHandle"), drop_lines);
    const auto lines = captured.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].ends_with("  t=0ms"));
}

}  // namespace
}  // namespace orvane
