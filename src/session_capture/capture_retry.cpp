/*
 * Chooses the next step of a capture that ran before: a failed start waits 1 s with no line and
 * keeps its target, a failed activation waits 500 ms, looks up again, and prints only when
 * activation_line_ admits it.
 */
#include "session_capture/capture_retry.h"

#include "shared/diagnostics.h"

namespace orvane {

using namespace std::chrono_literals;

RetryStep CaptureRetry::after(AttemptFailure failure, const std::string& text, Clock::time_point now) {
    if (failure == AttemptFailure::start) return RetryStep{.pause = 1000ms, .line = std::nullopt, .look_up_again = false};
    RetryStep step{.pause = 500ms, .line = std::nullopt, .look_up_again = true};
    if (const auto held_back = activation_line_.admit(now)) {
        step.line =
            "[orvane] loopback activation failed (" + escape_control_characters(text) + "), seeking new session...";
        // Three held-back lines append " (3 more since the last line)"; none appends nothing.
        if (*held_back > 0) *step.line += " (" + std::to_string(*held_back) + " more since the last line)";
    }
    return step;
}

}  // namespace orvane
