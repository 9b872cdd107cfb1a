#pragma once

#include <expected>
#include <optional>
#include <string>

#include "lib/app/app_state.h"

namespace orvane {

// Replaces whatever audio runs with a new audio thread for the given device names (none: the
// system default; "[App] NAME": capture of that application) and waits up to 5 s for its
// ready report. The error is the thread's failure text or "Audio startup timed out".
std::expected<void, std::string> start_stream(AppState& state, std::optional<std::string> input_name,
                                              std::optional<std::string> output_name);

// Stops the running audio thread, if any, and waits for its end.
void stop_stream(AppState& state);

}  // namespace orvane
