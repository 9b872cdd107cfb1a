/*
 * Records the sound of single applications from a PulseAudio server. PulseMonitorCapture owns a
 * private main loop and context, and open() runs connect, read_mix_spec and subscribe in that
 * order, each waiting through run_until. record() turns a list of MonitorTarget into one Stream
 * per sink input, after learning each sink's monitor source, and each Stream moves from starting
 * to recording or ended through on_stream_state. end_stream only queues an end in events_;
 * forget_ended_streams releases the stream later, and pump() or record() hand the queued events
 * back. Audio reaches the FragmentHandler from on_stream_read as whole frames, while the loop runs
 * inside those calls.
 */
#include "platform/sessions/pulse_monitor_capture.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/subscribe.h>

namespace orvane {
namespace {

// Used both as the context name and as its application-name property, so both show the same text
// for this connection.
constexpr const char* kClientName = "ORVANE application capture";

// Maps only the little-endian PCM formats listed here; every other format gives nothing, which
// sample_encoding_of turns into an error text.
std::optional<SampleEncoding> readable_encoding(pa_sample_format_t format) {
    switch (format) {
    case PA_SAMPLE_FLOAT32LE: return SampleEncoding::float32le;
    case PA_SAMPLE_S16LE: return SampleEncoding::s16le;
    case PA_SAMPLE_S32LE: return SampleEncoding::s32le;
    case PA_SAMPLE_S24LE: return SampleEncoding::s24le;
    case PA_SAMPLE_S24_32LE: return SampleEncoding::s24_32le;
    default: return std::nullopt;
    }
}

// Completion of one asynchronous request: the callback sets done, and sets error when the server
// refused; run_until waits on done.
struct ServerAnswer {
    bool done = false;
    std::optional<std::string> error;
};

}  // namespace

// Wraps readable_encoding with a message that names the server's format; when
// pa_sample_format_to_string gives null, the text shows "invalid" instead.
std::expected<SampleEncoding, std::string> sample_encoding_of(pa_sample_format_t format) {
    if (auto encoding = readable_encoding(format)) return *encoding;
    const char* name = pa_sample_format_to_string(format);
    return std::unexpected(std::string("the sound server delivers samples as '") +
                           (name ? name : "invalid") + "', which this program cannot read");
}

// Scans at most PA_CHANNELS_MAX entries even when channels claims more, and keeps the first match
// of each position. Example: front left at 2 and front right at 4 gives {2, 4}; a mono map gives
// {0, 0}; a two-channel map with neither front position falls back to {0, 1}.
std::array<std::uint8_t, 2> front_channel_positions(const pa_channel_map& map) {
    std::optional<std::uint8_t> left, right;
    for (std::uint8_t i = 0; i < map.channels && i < PA_CHANNELS_MAX; ++i) {
        if (map.map[i] == PA_CHANNEL_POSITION_FRONT_LEFT && !left) left = i;
        if (map.map[i] == PA_CHANNEL_POSITION_FRONT_RIGHT && !right) right = i;
    }
    if (left && right) return {*left, *right};
    return {0, static_cast<std::uint8_t>(map.channels > 1 ? 1 : 0)};
}

// State of one sink input's recording. owner lets the static callbacks, which receive only this
// Stream, reach the capture object. It lives on the heap under a unique_ptr in streams_, so the
// address handed to those callbacks stays fixed while the map changes.
struct PulseMonitorCapture::Stream {
    enum class Phase { starting, recording, ended };

    PulseMonitorCapture* owner = nullptr;
    MonitorTarget target;
    pa_stream* stream = nullptr;
    // starting until on_stream_state accepts the delivered format, recording after that, ended
    // once end_stream has run; ended is never left.
    Phase phase = Phase::starting;
    // Filled only on the way to recording; on_stream_read passes nothing on before that.
    StreamFormat format;
};

PulseMonitorCapture::PulseMonitorCapture(FragmentHandler on_fragment)
    : on_fragment_(std::move(on_fragment)) {}

// Streams are released first because they belong to the context. The context's callbacks are
// cleared before disconnecting, so the state change this causes does not reach an object being
// destroyed. The loop is freed last because the context was built on its API.
PulseMonitorCapture::~PulseMonitorCapture() {
    for (auto& [index, stream] : streams_) release_stream(*stream);
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_) pa_mainloop_free(loop_);
}

// The constructor is private, so every object lives behind a unique_ptr: the context and the
// streams hold its address as callback data. The three steps must run in this order, since reading
// the mix and subscribing both need a ready context. Any failure drops the partly built object,
// and its destructor tears down what exists.
std::expected<std::unique_ptr<PulseMonitorCapture>, std::string> PulseMonitorCapture::open(
    const std::string& server, Deadline deadline, const CancelCheck& cancelled,
    FragmentHandler on_fragment) {
    std::unique_ptr<PulseMonitorCapture> capture(new PulseMonitorCapture(std::move(on_fragment)));
    if (auto connected = capture->connect(server, deadline, cancelled); !connected)
        return std::unexpected(std::move(connected.error()));
    if (auto spec = capture->read_mix_spec(deadline, cancelled); !spec)
        return std::unexpected(std::move(spec.error()));
    if (auto subscribed = capture->subscribe(deadline, cancelled); !subscribed)
        return std::unexpected(std::move(subscribed.error()));
    return capture;
}

// Waits until the context is ready. A failure during the wait shows up as context_failed_, set by
// on_context_state, which ends run_until with the context's error.
std::expected<void, std::string> PulseMonitorCapture::connect(const std::string& server,
                                                              Deadline deadline,
                                                              const CancelCheck& cancelled) {
    loop_ = pa_mainloop_new();
    if (!loop_) return std::unexpected("cannot create a PulseAudio main loop");
    std::unique_ptr<pa_proplist, decltype(&pa_proplist_free)> properties{pa_proplist_new(),
                                                                         pa_proplist_free};
    pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_NAME, kClientName);
    context_ = pa_context_new_with_proplist(pa_mainloop_get_api(loop_), kClientName, properties.get());
    if (!context_) return std::unexpected("cannot create a PulseAudio context");
    // Set before connecting, so a failure during the connect itself is already seen by run_until.
    pa_context_set_state_callback(context_, on_context_state, this);
    // An empty server text becomes null, which lets the client library choose its default server;
    // NOAUTOSPAWN keeps the library from starting a server.
    if (pa_context_connect(context_, server.empty() ? nullptr : server.c_str(),
                           PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return std::unexpected(context_error());
    return run_until([this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; },
                     deadline, cancelled);
}

// Makes two requests in turn: the server info gives the default sink's name, then that sink's info
// gives the rate, channel count and channel map stored in mix_ and sink_map_.
std::expected<void, std::string> PulseMonitorCapture::read_mix_spec(Deadline deadline,
                                                                    const CancelCheck& cancelled) {
    struct Query {
        PulseMonitorCapture* self;
        ServerAnswer answer;
        std::string default_sink;
    } query{this, {}, {}};

    auto* server_info = pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* query = static_cast<Query*>(data);
            // A server without a default sink leaves default_sink empty, and that is reported
            // below instead of asking for a sink with no name.
            if (info && info->default_sink_name) query->default_sink = info->default_sink_name;
            query->answer.done = true;
        },
        &query);
    if (!server_info) return std::unexpected(context_error());
    pa_operation_unref(server_info);
    if (auto answered = run_until([&] { return query.answer.done; }, deadline, cancelled); !answered)
        return answered;
    if (query.default_sink.empty()) return std::unexpected("the sound server has no default sink");

    // Resets done and error, so the second wait does not end at once on the first request's
    // answer.
    query.answer = {};
    auto* sink_info = pa_context_get_sink_info_by_name(
        context_, query.default_sink.c_str(),
        [](pa_context* context, const pa_sink_info* info, int eol, void* data) {
            auto* query = static_cast<Query*>(data);
            // The callback runs with eol 0 for the sink, then once more at the end of the list
            // (eol positive) or on error (eol negative). Only those last calls finish the wait, so
            // mix_ is already stored when done is seen.
            if (eol < 0) {
                query->answer.error = pa_strerror(pa_context_errno(context));
            } else if (info) {
                query->self->mix_ = {info->sample_spec.rate, info->sample_spec.channels};
                query->self->sink_map_ = info->channel_map;
                return;
            }
            query->answer.done = true;
        },
        &query);
    if (!sink_info) return std::unexpected(context_error());
    pa_operation_unref(sink_info);
    if (auto answered = run_until([&] { return query.answer.done; }, deadline, cancelled); !answered)
        return answered;
    if (query.answer.error)
        return std::unexpected("the default sink '" + query.default_sink +
                               "' cannot be read: " + *query.answer.error);
    // A zero rate or channel count would make every stream's sample spec invalid, so such a sink
    // counts as unusable.
    if (mix_.rate == 0 || mix_.channels == 0)
        return std::unexpected("the default sink '" + query.default_sink + "' has no usable format");
    return {};
}

std::expected<void, std::string> PulseMonitorCapture::subscribe(Deadline deadline,
                                                                const CancelCheck& cancelled) {
    // Set before subscribing, so no event after the subscription is missed; it only raises
    // sink_inputs_changed, which pump() hands on.
    pa_context_set_subscribe_callback(context_, on_subscription, this);
    ServerAnswer answer;
    auto* operation = pa_context_subscribe(
        context_, PA_SUBSCRIPTION_MASK_SINK_INPUT,
        [](pa_context* context, int success, void* data) {
            auto* answer = static_cast<ServerAnswer*>(data);
            if (!success) answer->error = pa_strerror(pa_context_errno(context));
            answer->done = true;
        },
        &answer);
    if (!operation) return std::unexpected(context_error());
    pa_operation_unref(operation);
    if (auto answered = run_until([&] { return answer.done; }, deadline, cancelled); !answered)
        return answered;
    if (answer.error) return std::unexpected("cannot follow the playing streams: " + *answer.error);
    return {};
}

// Sends a request for each unknown sink at once, then waits for all the answers. pending counts
// the requests sent and falls once per request, at its final callback. Example: sinks {3, 3, 7}
// with none known send three requests, because the duplicate is not known yet when its request
// goes out, and the wait lasts until all three have ended.
std::expected<void, std::string> PulseMonitorCapture::learn_monitors(
    const std::vector<std::uint32_t>& sinks, Deadline deadline, const CancelCheck& cancelled) {
    struct Query {
        PulseMonitorCapture* self;
        std::size_t pending = 0;
    } query{this, 0};
    for (const std::uint32_t sink : sinks) {
        if (monitor_of_sink_.contains(sink)) continue;
        auto* operation = pa_context_get_sink_info_by_index(
            context_, sink,
            [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                auto* query = static_cast<Query*>(data);
                if (eol == 0 && info) {
                    // The end-of-list call that follows this one is what decrements pending.
                    query->self->monitor_of_sink_[info->index] = info->monitor_source;
                    return;
                }
                --query->pending;  // a sink that is gone stays unknown
            },
            &query);
        if (!operation) return std::unexpected(context_error());
        pa_operation_unref(operation);
        ++query.pending;
    }
    return run_until([&] { return query.pending == 0; }, deadline, cancelled);
}

std::expected<std::vector<StreamEnd>, std::string> PulseMonitorCapture::record(
    const std::vector<MonitorTarget>& targets, Deadline deadline, const CancelCheck& cancelled) {
    // Matches on both sink input and sink, so a sink input that moved to another sink loses its
    // stream here and gets a new one below, on the new sink's monitor.
    for (auto& [index, stream] : streams_) {
        const auto same = [&](const MonitorTarget& target) {
            return target.sink_input == stream->target.sink_input && target.sink == stream->target.sink;
        };
        if (stream->phase != Stream::Phase::ended && std::ranges::none_of(targets, same))
            end_stream(*stream, {});
    }
    forget_ended_streams();
    events_.ended.clear();  // streams that ended for being no target any more

    std::vector<MonitorTarget> fresh;
    std::vector<std::uint32_t> sinks;
    // A target counts as fresh only when it has no stream left after the cleanup, so a stream that
    // ended earlier and was forgotten is started again.
    for (const MonitorTarget& target : targets) {
        if (streams_.contains(target.sink_input)) continue;
        fresh.push_back(target);
        sinks.push_back(target.sink);
    }
    if (auto known = learn_monitors(sinks, deadline, cancelled); !known)
        return std::unexpected(std::move(known.error()));

    // A target whose sink gave no answer in learn_monitors has no monitor source to record from,
    // so it fails at once with its own reason.
    std::vector<StreamEnd> failed;
    for (const MonitorTarget& target : fresh) {
        if (!monitor_of_sink_.contains(target.sink)) {
            failed.push_back({target.sink_input, "its sink is gone"});
            continue;
        }
        start_stream(target);
    }
    // True once no fresh, unpaused target still has a stream in starting. Targets that failed or
    // have no stream count as settled. Paused ones are skipped because their stream can stay in
    // starting until they play.
    const auto settled = [&] {
        return std::ranges::none_of(fresh, [&](const MonitorTarget& target) {
            const auto stream = streams_.find(target.sink_input);
            return !target.paused && stream != streams_.end() &&
                   stream->second->phase == Stream::Phase::starting;
        });
    };
    if (auto waited = run_until(settled, deadline, cancelled); !waited)
        return std::unexpected(std::move(waited.error()));

    // Streams that ended before they recorded are this call's failures, not later events.
    std::erase_if(events_.ended, [&](const StreamEnd& end) {
        const bool is_fresh = std::ranges::any_of(
            fresh, [&](const MonitorTarget& target) { return target.sink_input == end.sink_input; });
        if (is_fresh) failed.push_back(end);
        return is_fresh;
    });
    // Releases the fresh streams that failed during the wait, so a later record() starts them
    // anew.
    forget_ended_streams();
    return failed;
}

// The Stream goes into streams_ before anything can fail, so end_stream has an entry to mark and
// forget_ended_streams has one to drop.
void PulseMonitorCapture::start_stream(const MonitorTarget& target) {
    auto entry = std::make_unique<Stream>();
    Stream& stream = *entry;
    stream.owner = this;
    stream.target = target;
    streams_[target.sink_input] = std::move(entry);

    // Without a map the server picks its default one for the channel count, which for a
    // surround sink puts other channels where front left and right are, and has none at all
    // for seven or eight channels.
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, mix_.rate, mix_.channels};
    // sink_map_ is passed only when it fits the spec's channel count; otherwise the server chooses
    // the map.
    const pa_channel_map* map = pa_channel_map_compatible(&sink_map_, &spec) ? &sink_map_ : nullptr;
    stream.stream = pa_stream_new(context_, "ORVANE application capture", &spec, map);
    if (!stream.stream) {
        end_stream(stream, context_error());
        return;
    }
    // The callbacks receive the Stream, not the capture object, and fire only while the loop runs
    // in iterate().
    pa_stream_set_state_callback(stream.stream, on_stream_state, &stream);
    pa_stream_set_read_callback(stream.stream, on_stream_read, &stream);
    // Limits the record stream to this one sink input's sound instead of the whole mix on the
    // monitor; it must be set before connecting.
    if (pa_stream_set_monitor_stream(stream.stream, target.sink_input) < 0) {
        end_stream(stream, context_error());
        return;
    }
    // Example: 10 ms at 48000 Hz with two float channels is 480 frames of 8 bytes, so 3840 bytes.
    const std::uint32_t fragment_bytes = static_cast<std::uint32_t>(
        pa_usec_to_bytes(std::chrono::microseconds(kMonitorFragment).count(), &spec));
    // Every field but fragsize is -1, which leaves it to the server; with ADJUST_LATENCY, fragsize
    // sets how much is gathered before each read.
    const pa_buffer_attr attributes{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                                    static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                                    fragment_bytes};
    // record() starts only targets whose sink is in monitor_of_sink_, so at() finds the entry. The
    // source is named by its index as decimal text.
    const std::string monitor = std::to_string(monitor_of_sink_.at(target.sink));
    // DONT_MOVE stops the server from moving the stream to another source.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream.stream, monitor.c_str(), &attributes, flags) < 0)
        end_stream(stream, context_error());
}

// Only marks the stream and queues the reason, since it is called from the stream's own state
// callback; forget_ended_streams releases the pa_stream later. A second end of the same stream is
// ignored, so each stream is reported once.
void PulseMonitorCapture::end_stream(Stream& stream, std::string reason) {
    if (stream.phase == Stream::Phase::ended) return;
    stream.phase = Stream::Phase::ended;
    events_.ended.push_back({stream.target.sink_input, std::move(reason)});
}

// Clears the callbacks first, so disconnecting cannot reach a Stream that is about to be erased.
// It disconnects only from creating or ready, the states in which the stream is connecting or
// connected.
void PulseMonitorCapture::release_stream(Stream& stream) {
    if (!stream.stream) return;
    pa_stream_set_state_callback(stream.stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream.stream, nullptr, nullptr);
    if (pa_stream_get_state(stream.stream) == PA_STREAM_READY ||
        pa_stream_get_state(stream.stream) == PA_STREAM_CREATING)
        pa_stream_disconnect(stream.stream);
    pa_stream_unref(stream.stream);
    stream.stream = nullptr;
}

// Runs outside the stream callbacks, so it can unref the streams that end_stream marked and erase
// their entries.
void PulseMonitorCapture::forget_ended_streams() {
    for (auto it = streams_.begin(); it != streams_.end();) {
        if (it->second->phase == Stream::Phase::ended) {
            release_stream(*it->second);
            it = streams_.erase(it);
        } else {
            ++it;
        }
    }
}

// The streams that ended in this round are released before their events are returned; exchange
// leaves events_ empty for the next call.
std::expected<CaptureEvents, std::string> PulseMonitorCapture::pump(std::chrono::milliseconds max_wait) {
    if (auto ran = iterate(max_wait); !ran) return std::unexpected(std::move(ran.error()));
    forget_ended_streams();
    return std::exchange(events_, {});
}

// One prepare, poll and dispatch round. The wait goes to prepare in microseconds, with negative
// values raised to 0, so a past deadline polls without blocking. context_failed_ is checked again
// afterwards because dispatch can run on_context_state.
std::expected<void, std::string> PulseMonitorCapture::iterate(std::chrono::milliseconds max_wait) {
    if (context_failed_) return std::unexpected(context_error());
    const auto wait_us = std::chrono::duration_cast<std::chrono::microseconds>(max_wait).count();
    if (pa_mainloop_prepare(loop_, static_cast<int>(std::max<std::int64_t>(wait_us, 0))) < 0 ||
        pa_mainloop_poll(loop_) < 0 || pa_mainloop_dispatch(loop_) < 0)
        return std::unexpected("the PulseAudio main loop failed");
    if (context_failed_) return std::unexpected(context_error());
    return {};
}

// Each round checks in a fixed order: a lost connection wins over a met condition, and a met
// condition wins over cancellation and the deadline, so an answer that came in the last round
// still counts. Each round waits the shorter of the time left and kCancelCheckInterval. left is
// cut to whole milliseconds, so less than 1 ms left counts as timed out.
std::expected<void, std::string> PulseMonitorCapture::run_until(const std::function<bool()>& done,
                                                                Deadline deadline,
                                                                const CancelCheck& cancelled) {
    for (;;) {
        if (context_failed_) return std::unexpected(context_error());
        if (done()) return {};
        if (cancelled && cancelled()) return std::unexpected(kCaptureWaitCancelled);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::unexpected(kCaptureWaitTimedOut);
        if (auto ran = iterate(std::min(left, kCancelCheckInterval)); !ran) return ran;
    }
}

std::string PulseMonitorCapture::context_error() const {
    return pa_strerror(pa_context_errno(context_));
}

// Both FAILED and TERMINATED end the context for good; the flag makes every later iterate and
// run_until fail.
void PulseMonitorCapture::on_context_state(pa_context* context, void* self) {
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
        static_cast<PulseMonitorCapture*>(self)->context_failed_ = true;
}

// Any sink-input event, whether new, changed or removed, only sets the flag; the index and the
// kind of change are not kept.
void PulseMonitorCapture::on_subscription(pa_context*, pa_subscription_event_type_t type,
                                          std::uint32_t, void* self) {
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SINK_INPUT)
        static_cast<PulseMonitorCapture*>(self)->events_.sink_inputs_changed = true;
}

// READY is the first point at which the delivered format is known. The stream records only if the
// samples are readable, the rate equals the mix rate and there is at least one channel; otherwise
// it ends. FAILED or TERMINATED end it with the context's last error.
void PulseMonitorCapture::on_stream_state(pa_stream* pulse_stream, void* data) {
    auto& stream = *static_cast<Stream*>(data);
    PulseMonitorCapture& owner = *stream.owner;
    switch (pa_stream_get_state(pulse_stream)) {
    case PA_STREAM_READY: {
        const pa_sample_spec* delivered = pa_stream_get_sample_spec(pulse_stream);
        const auto encoding = sample_encoding_of(delivered->format);
        if (!encoding) {
            owner.end_stream(stream, encoding.error());
        } else if (delivered->rate != owner.mix_.rate || delivered->channels == 0) {
            owner.end_stream(stream, "the sound server delivers " + std::to_string(delivered->rate) +
                                         " Hz instead of the mix rate " +
                                         std::to_string(owner.mix_.rate) + " Hz");
        } else {
            // The positions come from the map the server delivered, which need not be the one that
            // was asked for.
            const auto [left, right] = front_channel_positions(*pa_stream_get_channel_map(pulse_stream));
            stream.format = {delivered->rate, delivered->channels, *encoding, left, right};
            stream.phase = Stream::Phase::recording;
        }
        break;
    }
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        owner.end_stream(stream, pa_strerror(pa_context_errno(owner.context_)));
        break;
    default:
        break;
    }
}

// Drains all readable data in one call: peek gives a chunk, drop releases it. Only whole frames
// are handed on. Example: with four-byte floats and two channels, frame_bytes is 8, so a 4100-byte
// chunk passes 4096 bytes and the last 4 are dropped with it. Data that arrives before recording
// is dropped unread.
void PulseMonitorCapture::on_stream_read(pa_stream* pulse_stream, std::size_t, void* data) {
    auto& stream = *static_cast<Stream*>(data);
    const std::size_t frame_bytes = bytes_per_sample(stream.format.encoding) * stream.format.channels;
    while (pa_stream_readable_size(pulse_stream) > 0) {
        const void* bytes = nullptr;
        std::size_t length = 0;
        // When peek fails or gives no length, the call returns without drop, since drop may follow
        // only a peek that gave a length.
        if (pa_stream_peek(pulse_stream, &bytes, &length) < 0 || length == 0) return;
        // No data with a length is a hole in the stream: nothing to hand on.
        if (bytes && stream.phase == Stream::Phase::recording && frame_bytes > 0) {
            const std::size_t whole = length - length % frame_bytes;
            if (whole > 0)
                stream.owner->on_fragment_(stream.target.sink_input, stream.format,
                                           {static_cast<const std::byte*>(bytes), whole});
        }
        pa_stream_drop(pulse_stream);
    }
}

}  // namespace orvane
