#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace orvane {

// Lets a repeated diagnostic line through at most once per interval and counts the ones it
// held back in between.
class RateLimitedLine {
public:
    using Clock = std::chrono::steady_clock;

    explicit RateLimitedLine(Clock::duration interval) : interval_(interval) {}

    // When the line may be printed now: how many were held back since the last one printed.
    // Otherwise nothing, and the line counts as held back.
    std::optional<std::size_t> admit(Clock::time_point now) {
        if (printed_any_ && now - last_ < interval_) {
            ++held_back_;
            return std::nullopt;
        }
        printed_any_ = true;
        last_ = now;
        const std::size_t held_back = held_back_;
        held_back_ = 0;
        return held_back;
    }

private:
    Clock::duration interval_;
    bool printed_any_ = false;
    Clock::time_point last_{};
    std::size_t held_back_ = 0;
};

}  // namespace orvane
