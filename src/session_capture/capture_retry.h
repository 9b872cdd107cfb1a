#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "session_capture/rate_limited_line.h"

namespace orvane {

// How a later capture attempt failed (a first attempt's failure is its ready report instead).
enum class AttemptFailure {
    // No connection, or the application's streams could not be found: the application may
    // have restarted under another process.
    activation,
    // The application was found, but its capture could not be set up or started.
    start,
};

// What the capture thread does before its next attempt.
struct RetryStep {
    std::chrono::milliseconds pause;
    std::optional<std::string> line;  // to print first, if any
    bool look_up_again;               // a fresh look for the application by name
};

// The retry rule of a capture that has run before. A failed activation prints
// "[orvane] loopback activation failed (TEXT), seeking new session..." (TEXT with its control
// characters escaped), at most once per interval and then with the count of the lines held
// back, pauses 500 ms and looks the application up again; a failed start is retried silently after 1 s with the same target.
class CaptureRetry {
public:
    using Clock = std::chrono::steady_clock;

    explicit CaptureRetry(Clock::duration line_interval) : activation_line_(line_interval) {}

    RetryStep after(AttemptFailure failure, const std::string& text, Clock::time_point now);

private:
    RateLimitedLine activation_line_;
};

}  // namespace orvane
