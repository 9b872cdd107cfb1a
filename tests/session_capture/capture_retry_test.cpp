#include "session_capture/capture_retry.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

struct Failure {
    AttemptFailure kind;
    std::chrono::milliseconds at;  // since the first failure
    std::chrono::milliseconds pause;
    bool looks_up_again;
    std::optional<std::string> line;
};

constexpr auto activation = AttemptFailure::activation;
constexpr auto start = AttemptFailure::start;

const std::string kLine = "[orvane] loopback activation failed (gone), seeking new session...";

// A capture that ran before and keeps failing: a failed start is retried silently after a
// second with the same target, also between failed activations, whose line keeps its own
// five-second limit.
TEST(CaptureRetry, AFailedStartIsRetriedSilentlyAfterASecondWithTheSameTarget) {
    const std::vector<Failure> failures{
        {start, 0ms, 1000ms, false, std::nullopt},
        {start, 1000ms, 1000ms, false, std::nullopt},
        {activation, 2000ms, 500ms, true, kLine},
        {start, 2500ms, 1000ms, false, std::nullopt},
        {activation, 3500ms, 500ms, true, std::nullopt},
        {activation, 4000ms, 500ms, true, std::nullopt},
        {start, 4500ms, 1000ms, false, std::nullopt},
        {activation, 7000ms, 500ms, true, kLine + " (2 more since the last line)"},
    };
    CaptureRetry retry(5s);
    const auto first = CaptureRetry::Clock::now();
    for (const Failure& failure : failures) {
        const RetryStep step = retry.after(failure.kind, "gone", first + failure.at);
        SCOPED_TRACE(testing::Message() << "failure at " << failure.at.count() << " ms");
        EXPECT_EQ(step.pause, failure.pause);
        EXPECT_EQ(step.look_up_again, failure.looks_up_again);
        EXPECT_EQ(step.line, failure.line);
    }
}

// The failure text comes from the sound server: it cannot break the line or drive the terminal.
TEST(CaptureRetry, TheFailureTextIsEscapedInTheLine) {
    CaptureRetry retry(5s);
    const RetryStep step = retry.after(activation, "Connection\nrefused\x1b[2J", CaptureRetry::Clock::now());
    EXPECT_EQ(step.line, "[orvane] loopback activation failed (Connection\\nrefused\\x1b[2J), seeking new session...");
}

}  // namespace
}  // namespace orvane
