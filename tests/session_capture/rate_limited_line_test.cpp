/*
 * Checks that a rate-limited line lets one call through per interval and reports how many it held
 * back.
 */
#include <gtest/gtest.h>

#include "session_capture/rate_limited_line.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

TEST(RateLimitedLine, LetsOneLineThroughPerIntervalAndCountsTheRest) {
    RateLimitedLine line(5s);
    const RateLimitedLine::Clock::time_point start{};
    EXPECT_EQ(line.admit(start + 10s), 0u);
    EXPECT_EQ(line.admit(start + 11s), std::nullopt);
    EXPECT_EQ(line.admit(start + 14s), std::nullopt);
    // At 15 s, five seconds after the last admitted call, a call gets through again and reports
    // the two held back at 11 s and 14 s.
    EXPECT_EQ(line.admit(start + 15s), 2u);
    EXPECT_EQ(line.admit(start + 30s), 0u);
}

}  // namespace
}  // namespace orvane
