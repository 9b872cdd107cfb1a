/*
 * Starts and stops the audio thread. start_stream makes callers take turns on the start lock,
 * drops the running thread, then spawns a new one. It gives the new thread the shared engine state
 * and two one-slot channels, and waits for its ready report. Only a thread that reports success is
 * stored, with its stop sender, in the audio slot. stop_stream and later starts drop that slot
 * under the slot's own mutex.
 */
#include "lib/app/stream_commands.h"

#include <system_error>
#include <thread>

#include "shared/diagnostics.h"
#include "shared/fatal_error.h"

namespace orvane {
namespace {

// Some("NAME") with backslashes before quotes and backslashes and control characters
// escaped, or None.
std::string name_form(const std::optional<std::string>& name) {
    // A null name prints as None. Quotes and backslashes are escaped so that a device name cannot
    // break the quoting of the diagnostic line.
    if (!name) return "None";
    std::string quoted;
    for (const char c : *name) {
        // Example: a"b becomes a\"b.
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return "Some(\"" + escape_control_characters(quoted) + "\")";
}

// Drops the running audio thread's handle, which stops the thread and waits for its end.
void drop_running_audio(AppState& state) {
    std::lock_guard audio_guard(state.audio.mutex);
    state.audio.handle.reset();
}

}  // namespace

std::expected<void, std::string> start_stream(AppState& state, std::optional<std::string> input_name,
                                              std::optional<std::string> output_name,
                                              const AudioThreadEntry& audio_thread) {
    const ElapsedTime since_call;
    // Held for the whole call, so two starts never overlap; lock_wait is the time spent waiting
    // for it.
    std::lock_guard start_guard(state.start_lock);
    print_diagnostic("[ORVANE] start_stream called — in=" + name_form(input_name) + " out=" +
                     name_form(output_name) + "  lock_wait=" + std::to_string(since_call.milliseconds()) + "ms");
    print_diagnostic("[ORVANE] start_stream — preparing old audio handle" + since_call.suffix());
    print_diagnostic("[ORVANE] start_stream — no tap steal (source changed or no tap)" + since_call.suffix());
    print_diagnostic("[ORVANE] start_stream — dropping old audio handle" + since_call.suffix());
    drop_running_audio(state);
    print_diagnostic("[ORVANE] start_stream — old handle dropped" + since_call.suffix());
    print_diagnostic("[ORVANE] start_stream — starting new audio thread" + since_call.suffix());
    print_diagnostic("[ORVANE] start_audio_thread — in=" + name_form(input_name) + " out=" + name_form(output_name) +
                     " old_tap=None");

    // One slot each: a single stop signal and a single ready report.
    auto [stop_tx, stop_rx] = make_bounded_channel<Signal>(1);
    auto [ready_tx, ready_rx] = make_bounded_channel<ReadyReport>(1);
    // Shared with the thread so that this side can abandon it after a failed or late start.
    auto claim = std::make_shared<GenerationClaim>();
    AudioThreadInputs inputs{.input_name = std::move(input_name),
                             .output_name = std::move(output_name),
                             .engine = state.engine,
                             .params = state.params,
                             .playback = state.playback,
                             .stop_rx = std::move(stop_rx),
                             .ready_tx = std::move(ready_tx),
                             .generation_claim = claim};
    std::thread thread;
    try {
        // The entry is captured by copy, so the thread does not depend on the caller's reference.
        thread = std::thread([audio_thread, inputs = std::move(inputs)]() mutable { audio_thread(std::move(inputs)); });
    } catch (const std::system_error&) {
        fatal_error("failed to spawn thread");
    }

    // Ends at once when the thread ends without a report: its sender goes with it.
    const auto report = [rx = std::move(ready_rx)]() mutable { return rx.recv_for(kAudioStartupWait); }();
    // report is empty on timeout or when the thread ended without one, and it holds an error when
    // the start failed.
    if (report && *report) {
        print_diagnostic("[ORVANE] start_audio_thread — streams ready");
        {
            std::lock_guard audio_guard(state.audio.mutex);
            state.audio.handle.emplace(std::move(stop_tx), std::move(thread));
        }
        print_diagnostic("[ORVANE] start_stream — done" + since_call.suffix());
        return {};
    }

    // Nobody owns the thread from here on: it finds its stop channel closed and ends by
    // itself, and it draws no generation that could silence a newer start.
    claim->abandon();
    // Detached rather than joined, so this call returns without waiting for the thread. Dropping
    // the stop sender next closes the thread's stop channel.
    thread.detach();
    { const auto dropped = std::move(stop_tx); }
    if (report) {
        print_diagnostic("[ORVANE] start_audio_thread — stream failed: " + escape_control_characters(report->error()));
        return std::unexpected(report->error());
    }
    print_diagnostic("[ORVANE] start_audio_thread — stream timed out (5s)");
    return std::unexpected("Audio startup timed out");
}

std::expected<void, std::string> start_stream(AppState& state, std::optional<std::string> input_name,
                                              std::optional<std::string> output_name) {
    return start_stream(state, std::move(input_name), std::move(output_name),
                        [](AudioThreadInputs inputs) { audio_thread_main(std::move(inputs)); });
}

// No start lock is taken, so a stop can run while a start waits for its report.
void stop_stream(AppState& state) { drop_running_audio(state); }

}  // namespace orvane
