#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "audio/audio_thread.h"
#include "lib/app/app_state.h"

namespace orvane {

// How long start_stream waits for the new audio thread's ready report.
inline constexpr std::chrono::seconds kAudioStartupWait{5};

// Replaces whatever audio runs with a new audio thread for the given device names (none: the
// system default; "[App] NAME": capture of that application) and waits up to 5 s for its
// ready report. The error is the thread's failure text or "Audio startup timed out".
std::expected<void, std::string> start_stream(AppState& state, std::optional<std::string> input_name,
                                              std::optional<std::string> output_name);

// The body that the new thread runs with the inputs start_stream hands it.
using AudioThreadEntry = std::function<void(AudioThreadInputs)>;

// The same with another body than audio_thread_main (tests).
std::expected<void, std::string> start_stream(AppState& state, std::optional<std::string> input_name,
                                              std::optional<std::string> output_name,
                                              const AudioThreadEntry& audio_thread);

// Stops the running audio thread, if any, and waits for its end.
void stop_stream(AppState& state);

}  // namespace orvane
