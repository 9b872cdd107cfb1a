#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "shared/bounded_channel.h"

namespace orvane {

// One chunk of the audio data channel: interleaved stereo 32-bit floats, left first.
using AudioChunk = std::vector<float>;
// The capture's one ready report: success once capture runs, or why it could not start.
using CaptureReady = std::expected<void, std::string>;

// Everything before the first ready report fits in this time, well inside the 5 s that the
// audio thread waits for it, so that a slow start or an error text of the capture's own
// reaches the user instead of a time-out.
inline constexpr std::chrono::milliseconds kFirstReportBudget{3500};
// The longest stretch between two looks at the stop channel is about this.
inline constexpr std::chrono::milliseconds kStopCheckInterval{20};
// The repeated "loopback activation failed" line is printed at most once in this time.
inline constexpr std::chrono::seconds kFailureLineInterval{5};

// Where the capture finds the sound server and prints its diagnostic lines.
struct AppCaptureOptions {
    std::string server;  // a PulseAudio server address; empty: the client's default
    // Receives each diagnostic line without its line break, the names and texts of other
    // programs in it escaped; empty: standard error.
    std::function<void(const std::string&)> print_line;
};

// Captures the audio of the application listed under app_name (a display name of the
// session listing, without the "[App] " prefix) with all the processes below it: every
// stream that the process tree plays, also those it opens later, summed, converted to
// interleaved stereo at target_rate and put on data_tx chunk by chunk with non-blocking
// sends (a full or closed channel drops the chunk). Sends exactly one report on ready_tx,
// within kFirstReportBudget: success once capture runs, or the error text of the first
// failure; a stop that comes first leaves it unsent. After a successful start
// it follows the application by its display name through stream losses, restarts and server
// restarts until stopped. A message on stop_rx, or its sender being dropped, ends it within
// about kStopCheckInterval.
//
// Runs on the thread that calls it, which it blocks until the end.
void run_app_capture(std::string app_name, Sender<AudioChunk> data_tx, Receiver<Signal> stop_rx,
                     Sender<CaptureReady> ready_tx, std::uint32_t target_rate);
void run_app_capture(std::string app_name, Sender<AudioChunk> data_tx, Receiver<Signal> stop_rx,
                     Sender<CaptureReady> ready_tx, std::uint32_t target_rate,
                     const AppCaptureOptions& options);

// The body of the capture thread: runs run_app_capture with the arguments moved in.
void capture_thread_main(std::string app_name, Sender<AudioChunk> data_tx, Receiver<Signal> stop_rx,
                         Sender<CaptureReady> ready_tx, std::uint32_t target_rate);

// The ready texts of an application that has no listed session: some running process's
// executable gives that display name, or none does.
std::string open_but_not_playing_text(const std::string& app_name);
std::string not_running_text(const std::string& app_name);

}  // namespace orvane
