#include "session_capture/app_capture.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <variant>

#include "shared/diagnostics.h"
#include "platform/sessions/pulse_monitor_capture.h"
#include "platform/sessions/system_session_backend.h"
#include "session_capture/app_sessions.h"
#include "session_capture/capture_lines.h"
#include "session_capture/friendly_app_name.h"
#include "session_capture/linear_resampler.h"
#include "session_capture/process_tree.h"
#include "session_capture/capture_retry.h"
#include "session_capture/stereo_frames.h"
#include "session_capture/stream_mixer.h"

namespace orvane {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// One look for the application by name, at most.
constexpr auto kLookupTimeout = 1500ms;
// A later attempt's connection, format and streams.
constexpr auto kAttemptTimeout = 3000ms;
// A new listing of the tree's streams while capturing.
constexpr auto kRelistTimeout = 1000ms;
constexpr auto kReconnectPoll = 1s;
// A stream that ended or could not start is tried again after this, or as soon as it plays on
// another sink: PulseAudio ends the capture of a stream that moves, also when it moves back.
constexpr auto kStreamRetryPause = 1s;
// A paused or freshly opened stream holds the others back by at most this. PipeWire hands
// monitor data over once per cycle of its graph (up to 1024 frames, 21 ms at 48 kHz), so on a
// busy machine two streams of one tree can arrive a few cycles apart without being paused.
constexpr auto kMixerMaxLag = 8 * kMonitorFragment;

// The stop channel, looked at without waiting. A message or a dropped sender both mean stop,
// and once seen the answer stays.
class StopSignal {
public:
    explicit StopSignal(Receiver<Signal> receiver) : receiver_(std::move(receiver)) {}

    bool requested() {
        if (!stopped_) {
            auto received = receiver_.try_recv();
            stopped_ = received.has_value() || received.error() == ChannelError::disconnected;
        }
        return stopped_;
    }

    // Sleeps for the duration, looking at the channel every kStopCheckInterval; true when
    // told to stop.
    bool sleep_for(Clock::duration duration) {
        const auto end = Clock::now() + duration;
        while (!requested()) {
            const auto left = end - Clock::now();
            if (left <= Clock::duration::zero()) return false;
            std::this_thread::sleep_for(std::min<Clock::duration>(left, kStopCheckInterval));
        }
        return true;
    }

private:
    Receiver<Signal> receiver_;
    bool stopped_ = false;
};

std::chrono::milliseconds until(Clock::time_point deadline) {
    return std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

// How one attempt ended.
struct Stopped {};
struct Lost {};
struct Failed {
    std::string text;
    AttemptFailure kind = AttemptFailure::activation;
};
using AttemptEnd = std::variant<Stopped, Lost, Failed>;

class AppCapture {
public:
    AppCapture(std::string app_name, Sender<AudioChunk> data_tx, Receiver<Signal> stop_rx,
               Sender<CaptureReady> ready_tx, std::uint32_t target_rate, const AppCaptureOptions& options)
        : app_name_(std::move(app_name)),
          data_tx_(std::move(data_tx)),
          stop_(std::move(stop_rx)),
          ready_tx_(std::move(ready_tx)),
          target_rate_(target_rate),
          options_(options),
          mixer_(0) {}

    void run();

private:
    void print(const std::string& line) const {
        if (options_.print_line)
            options_.print_line(line);
        else
            print_diagnostic(line);
    }

    CancelCheck cancel_check() {
        return [this] { return stop_.requested(); };
    }
    SystemSessionBackend backend(std::chrono::milliseconds timeout) {
        return SystemSessionBackend(options_.server, std::max(timeout, 1ms), cancel_check());
    }

    // A fresh look, over a new connection, for the root of the application's process tree:
    // nothing when it is not listed, or why the sound server could not be asked.
    std::expected<std::optional<ProcessIdentity>, std::string> look_up(std::chrono::milliseconds timeout);
    std::string not_found_text();
    // Waits for the application to be listed again, looking once per kReconnectPoll; false
    // when told to stop first.
    bool wait_for_application();
    // After a later attempt failed: pauses, and looks the application up again when the
    // activation failed; false when told to stop first.
    bool retry_after(const Failed& failed);

    AttemptEnd attempt(Clock::time_point deadline);
    AttemptEnd capture(PulseMonitorCapture& capture);
    // The tree's streams that may be recorded, or nothing when the tree has ended; an
    // unexpected listing failure gives its text.
    std::expected<std::optional<std::vector<MonitorTarget>>, std::string> tree_targets(
        std::chrono::milliseconds timeout);
    // Takes up the tree's streams as they are listed now; false when the connection is lost.
    bool follow_streams(PulseMonitorCapture& connection, const std::vector<MonitorTarget>& targets);
    void give_up(const StreamEnd& end);
    // A stream that could not start: given up, and told once.
    void not_captured(const StreamEnd& end);
    bool retry_due() const;
    AttemptEnd to_attempt_end(const std::string& error);
    // The application's streams were found but could not be recorded.
    AttemptEnd to_start_failure(const std::string& error);
    void take_fragment(std::uint32_t sink_input, const StreamFormat& format,
                       std::span<const std::byte> frames);
    void deliver_mixed();

    std::string app_name_;
    Sender<AudioChunk> data_tx_;
    StopSignal stop_;
    Sender<CaptureReady> ready_tx_;
    std::uint32_t target_rate_;
    const AppCaptureOptions& options_;

    ProcessIdentity target_;
    bool first_attempt_ = true;
    CaptureRetry retry_{kFailureLineInterval};

    // Per attempt.
    MixSpec mix_;
    double rate_ratio_ = 1.0;
    LinearResampleState resample_;
    StreamMixer mixer_;
    std::vector<float> scratch_;
    std::map<std::uint32_t, std::uint32_t> sink_of_stream_;
    // Streams that ended or could not start, by sink input: left out until kStreamRetryPause
    // has passed or they play on another sink, so that a stream that keeps failing costs
    // little.
    struct GivenUp {
        std::uint32_t sink = 0;
        Clock::time_point at;
    };
    std::map<std::uint32_t, GivenUp> given_up_;
    // The streams, with their sinks, whose failure to start has been told, so that a retry
    // on the same sink does not tell it again.
    std::set<std::pair<std::uint32_t, std::uint32_t>> told_not_captured_;
};

std::expected<std::optional<ProcessIdentity>, std::string> AppCapture::look_up(
    std::chrono::milliseconds timeout) {
    // find_session_pid_by_name's rule, keeping the listing's error: a server that cannot be
    // asked is not an application that is not running.
    SystemSessionBackend sessions = backend(timeout);
    const ProcessSnapshot snapshot = sessions.snapshot_processes();
    const auto listed = enumerate_audio_sessions(sessions, snapshot);
    if (!listed) return std::unexpected(listed.error());
    for (const AppSession& session : *listed)
        if (session.display_name == app_name_) return resolve_root_process(session.process, snapshot);
    return std::nullopt;
}

std::string AppCapture::not_found_text() {
    SystemSessionBackend sessions = backend(kLookupTimeout);
    for (const auto& [pid, info] : sessions.snapshot_processes())
        if (friendly_app_name(info.exe_name) == app_name_) return open_but_not_playing_text(app_name_);
    return not_running_text(app_name_);
}

bool AppCapture::wait_for_application() {
    for (;;) {
        if (stop_.sleep_for(kReconnectPoll)) return false;
        if (auto found = look_up(kLookupTimeout); found && *found) {
            target_ = **found;
            return true;
        }
        if (stop_.requested()) return false;
    }
}

bool AppCapture::retry_after(const Failed& failed) {
    const RetryStep step = retry_.after(failed.kind, failed.text, Clock::now());
    if (step.line) print(*step.line);
    if (stop_.sleep_for(step.pause)) return false;
    if (!step.look_up_again) return true;
    // A fresh look: the application may have restarted under another id; when it is not
    // listed at all, wait for it instead of trying a target that is gone.
    if (auto again = look_up(kLookupTimeout); again && *again) {
        target_ = **again;
        return true;
    }
    return wait_for_application();
}

void AppCapture::run() {
    if (target_rate_ == 0) {
        (void)ready_tx_.try_send(std::unexpected("Loopback capture needs an output rate above 0 Hz"));
        return;
    }
    const auto first_deadline = Clock::now() + kFirstReportBudget;
    const auto found = look_up(std::min<std::chrono::milliseconds>(kLookupTimeout, until(first_deadline)));
    if (stop_.requested()) return;
    if (!found) {
        (void)ready_tx_.try_send(std::unexpected("Process loopback activation failed: " + found.error()));
        return;
    }
    if (!*found) {
        (void)ready_tx_.try_send(std::unexpected(not_found_text()));
        return;
    }
    target_ = **found;

    auto deadline = first_deadline;
    for (;;) {
        const AttemptEnd end = attempt(deadline);
        if (std::holds_alternative<Stopped>(end) || stop_.requested()) return;
        if (const auto* failed = std::get_if<Failed>(&end)) {
            if (first_attempt_) {
                (void)ready_tx_.try_send(std::unexpected(failed->text));
                return;
            }
            if (!retry_after(*failed)) return;
        } else {
            print(session_dropped_line(app_name_));
            if (!wait_for_application()) return;
        }
        deadline = Clock::now() + kAttemptTimeout;
    }
}

AttemptEnd AppCapture::to_attempt_end(const std::string& error) {
    if (stop_.requested()) return Stopped{};
    if (error == kCaptureWaitTimedOut) return Failed{"Process loopback activation timed out"};
    return Failed{"Process loopback activation failed: " + error};
}

AttemptEnd AppCapture::to_start_failure(const std::string& error) {
    AttemptEnd end = to_attempt_end(error);
    if (auto* failed = std::get_if<Failed>(&end)) failed->kind = AttemptFailure::start;
    return end;
}

AttemptEnd AppCapture::attempt(Clock::time_point deadline) {
    if (stop_.requested()) return Stopped{};
    sink_of_stream_.clear();
    given_up_.clear();
    told_not_captured_.clear();
    auto opened = PulseMonitorCapture::open(
        options_.server, deadline, cancel_check(),
        [this](std::uint32_t sink_input, const StreamFormat& format, std::span<const std::byte> frames) {
            take_fragment(sink_input, format, frames);
        });
    if (!opened) return to_attempt_end(opened.error());
    PulseMonitorCapture& connection = **opened;
    mix_ = connection.mix_spec();
    mixer_ = StreamMixer(static_cast<std::size_t>(mix_.rate) *
                         static_cast<std::size_t>(kMixerMaxLag.count()) / 1000);

    const auto targets = tree_targets(until(deadline));
    if (!targets) return to_attempt_end(targets.error());
    if (!*targets) return to_attempt_end("the application's process has ended");
    // A paused stream counts as started: it is listed, so it can be chosen, and it is heard
    // once it plays.
    const auto failed = connection.record(**targets, deadline, cancel_check());
    if (!failed) return to_start_failure(failed.error());
    for (const MonitorTarget& target : **targets) sink_of_stream_[target.sink_input] = target.sink;
    if (!(*targets)->empty() && failed->size() == (*targets)->size())
        return to_start_failure(failed->front().reason);
    for (const StreamEnd& end : *failed) not_captured(end);

    print(capture_started_line(app_name_, target_.pid, mix_.rate, mix_.channels, !first_attempt_));
    if (first_attempt_) (void)ready_tx_.try_send(CaptureReady{});
    rate_ratio_ = static_cast<double>(mix_.rate) / static_cast<double>(target_rate_);
    resample_.reset();
    first_attempt_ = false;
    return capture(connection);
}

std::expected<std::optional<std::vector<MonitorTarget>>, std::string> AppCapture::tree_targets(
    std::chrono::milliseconds timeout) {
    SystemSessionBackend sessions = backend(timeout);
    const auto inputs = sessions.list_sink_inputs();

    if (!inputs) return std::unexpected(inputs.error() == kQueryCancelled ? kCaptureWaitCancelled
                                                                          : inputs.error());
    const ProcessSnapshot snapshot = sessions.snapshot_processes();
    if (!is_same_process(target_, snapshot)) return std::nullopt;
    std::vector<MonitorTarget> targets;
    std::map<std::uint32_t, GivenUp> still_given_up;  // streams that have ended are forgotten
    const auto now = Clock::now();
    for (const SinkInput& input : sink_inputs_of_process_tree(*inputs, target_, snapshot)) {
        const auto given_up = given_up_.find(input.index);
        if (given_up != given_up_.end() && given_up->second.sink == input.sink &&
            now < given_up->second.at + kStreamRetryPause) {
            still_given_up.insert(*given_up);
            continue;
        }
        targets.push_back({input.index, input.sink, input.paused});
    }
    given_up_ = std::move(still_given_up);
    return targets;
}

void AppCapture::give_up(const StreamEnd& end) {
    given_up_[end.sink_input] = {sink_of_stream_[end.sink_input], Clock::now()};
}

void AppCapture::not_captured(const StreamEnd& end) {
    give_up(end);
    if (told_not_captured_.insert({end.sink_input, sink_of_stream_[end.sink_input]}).second)
        print(stream_not_captured_line(app_name_, end.sink_input, end.reason));
}

bool AppCapture::retry_due() const {
    const auto now = Clock::now();
    return std::ranges::any_of(given_up_,
                               [&](const auto& entry) { return now >= entry.second.at + kStreamRetryPause; });
}

bool AppCapture::follow_streams(PulseMonitorCapture& connection, const std::vector<MonitorTarget>& targets) {
    const auto failed = connection.record(targets, Clock::now() + kRelistTimeout, cancel_check());
    if (!failed) return false;
    for (const MonitorTarget& target : targets) sink_of_stream_[target.sink_input] = target.sink;
    for (const StreamEnd& end : *failed) not_captured(end);
    return true;
}

AttemptEnd AppCapture::capture(PulseMonitorCapture& connection) {
    for (;;) {
        if (stop_.requested()) return Stopped{};
        auto events = connection.pump(kStopCheckInterval);
        if (!events) return Lost{};
        for (const StreamEnd& end : events->ended) {
            mixer_.remove(end.sink_input);
            give_up(end);
        }
        if (events->sink_inputs_changed || !events->ended.empty() || retry_due()) {
            const auto targets = tree_targets(kRelistTimeout);
            if (stop_.requested()) return Stopped{};
            // A listing that failed is tried again with the next event; a lost server shows
            // on the connection itself.
            if (targets && !*targets) return Lost{};
            if (targets) {
                const bool followed = follow_streams(connection, **targets);
                if (stop_.requested()) return Stopped{};
                if (!followed) return Lost{};
            }
        }
        deliver_mixed();
    }
}

void AppCapture::take_fragment(std::uint32_t sink_input, const StreamFormat& format,
                               std::span<const std::byte> frames) {
    scratch_.clear();
    append_stereo_frames(frames, format, scratch_);
    mixer_.add(sink_input, scratch_);
}

void AppCapture::deliver_mixed() {
    AudioChunk chunk = mixer_.take_mixed();
    if (chunk.empty()) return;
    if (mix_.rate != target_rate_) {
        chunk = linear_resample(resample_, rate_ratio_, chunk);
        if (chunk.empty()) return;
    }
    (void)data_tx_.try_send(std::move(chunk));  // a full or closed channel drops the chunk
}

}  // namespace

std::string open_but_not_playing_text(const std::string& app_name) {
    return "'" + app_name + "' is open but not playing audio — start playback first, then try again";
}

std::string not_running_text(const std::string& app_name) { return "'" + app_name + "' is not running"; }

void run_app_capture(std::string app_name, Sender<AudioChunk> data_tx, Receiver<Signal> stop_rx,
                     Sender<CaptureReady> ready_tx, std::uint32_t target_rate,
                     const AppCaptureOptions& options) {
    AppCapture(std::move(app_name), std::move(data_tx), std::move(stop_rx), std::move(ready_tx),
               target_rate, options)
        .run();
}

void run_app_capture(std::string app_name, Sender<AudioChunk> data_tx, Receiver<Signal> stop_rx,
                     Sender<CaptureReady> ready_tx, std::uint32_t target_rate) {
    const AppCaptureOptions defaults;
    run_app_capture(std::move(app_name), std::move(data_tx), std::move(stop_rx), std::move(ready_tx),
                    target_rate, defaults);
}

void capture_thread_main(std::string app_name, Sender<AudioChunk> data_tx, Receiver<Signal> stop_rx,
                         Sender<CaptureReady> ready_tx, std::uint32_t target_rate) {
    run_app_capture(std::move(app_name), std::move(data_tx), std::move(stop_rx), std::move(ready_tx),
                    target_rate);
}

}  // namespace orvane
