#include <atomic>
#include <chrono>
#include <expected>
#include <future>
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

// The drop ends the thread by disconnecting the stop channel (nothing is sent on it) and
// returns only once the thread has ended. The thread's tail, after it has seen the stop, waits
// for a helper thread, so that a drop that did not wait would return before the tail is over.
TEST(AudioHandle, DropDisconnectsTheStopChannelAndWaitsForTheThread) {
    CapturedStderr captured;
    auto [stop_tx, stop_rx] = make_bounded_channel<Signal>(1);
    std::promise<std::expected<Signal, ChannelError>> stop_seen;
    std::promise<void> tail_may_end;
    const auto received = stop_seen.get_future().share();
    std::atomic<bool> finished{false};
    std::thread helper([received, &tail_may_end] {
        received.wait();
        tail_may_end.set_value();
    });
    std::optional<AudioHandle> handle;
    handle.emplace(std::move(stop_tx),
                   std::thread([&, stop_rx = std::move(stop_rx), may_end = tail_may_end.get_future()]() mutable {
                       stop_seen.set_value(stop_rx.recv_for(30s));  // a drop that never stops: timeout
                       may_end.wait();
                       finished = true;
                   }));
    handle.reset();
    EXPECT_TRUE(finished) << "the drop returned before the thread had ended";
    helper.join();
    ASSERT_FALSE(received.get().has_value()) << "the drop sent a message";
    EXPECT_EQ(received.get().error(), ChannelError::disconnected);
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
