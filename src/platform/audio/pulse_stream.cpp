/*
 * Holds what playback and record streams share: the pa_stream, its setup, play and pause through
 * corking, and the report of failures. create makes the unconnected stream and sets on_state; the
 * derived build connects it, and wait_until_ready sleeps on the main loop until on_state signals a
 * final state. set_corked sends a cork request and waits for it; on_cork_done records the answer
 * and, on a confirmed uncork, clears corked_ and calls on_uncorked. live_ and corked_ together
 * decide flowing(), which the data callbacks check.
 */
#include "platform/audio/pulse_stream.h"

#include <pulse/channelmap.h>

namespace orvane::platform::audio {
namespace {

// Lives on set_corked's stack while it waits for the request.
struct CorkRequest {
    PulseStream* stream;
    bool uncork;
    bool success;
};

}  // namespace

PulseStream::PulseStream(std::shared_ptr<PulseConnection> connection, StreamErrorCallback on_error)
    : connection_(std::move(connection)), on_error_(std::move(on_error)) {}

PulseStream::~PulseStream() {
    disconnect();
}

std::expected<void, std::string> PulseStream::create(const StreamConfig& config, const char* stream_name) {
    if (!connection_->ready()) return std::unexpected(connection_->last_error());
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, config.sample_rate, static_cast<std::uint8_t>(config.channels)};
    // Checked on the config's own channel count, since the cast above wraps it: 258 channels would
    // pass as 2.
    if (config.channels == 0 || config.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec))
        return std::unexpected("Invalid stream configuration");
    pa_channel_map map;
    // A default layout for the count; extend also covers counts with no standard layout.
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    stream_ = pa_stream_new(connection_->context(), stream_name, &spec, &map);
    if (!stream_) return std::unexpected(connection_->last_error());
    pa_stream_set_state_callback(stream_, on_state, this);
    return {};
}

std::expected<void, std::string> PulseStream::wait_until_ready() {
    for (;;) {
        switch (pa_stream_get_state(stream_)) {
            case PA_STREAM_READY: live_ = true; return {};
            case PA_STREAM_FAILED:
            case PA_STREAM_TERMINATED: return std::unexpected(failure_text());
            // Releases the lock while asleep; on_state signals at each state change.
            default: pa_threaded_mainloop_wait(connection_->loop());
        }
    }
}

void PulseStream::disconnect() {
    if (!stream_) return;
    MainloopLock lock(*connection_);
    // Callbacks go first, so none runs with this pointer during or after the teardown.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    live_ = false;
    const pa_stream_state_t state = pa_stream_get_state(stream_);
    // Only a stream being set up or ready is disconnected; any other is just released.
    if (state == PA_STREAM_READY || state == PA_STREAM_CREATING) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

std::expected<void, std::string> PulseStream::play() {
    return set_corked(false);
}

std::expected<void, std::string> PulseStream::pause() {
    return set_corked(true);
}

std::expected<void, std::string> PulseStream::set_corked(bool corked) {
    MainloopLock lock(*connection_);
    if (!live_) return std::unexpected(failure_text());
    // Paused at once: no data callback runs from here on, whatever the server answers.
    if (corked) corked_ = true;
    CorkRequest request{this, !corked, false};
    pa_operation* op = pa_stream_cork(stream_, corked ? 1 : 0, on_cork_done, &request);
    if (!connection_->wait_for(op) || !request.success) return std::unexpected(failure_text());
    return {};
}

void PulseStream::on_cork_done(pa_stream*, int success, void* userdata) {
    auto* request = static_cast<CorkRequest*>(userdata);
    request->success = success != 0;
    // A refused cork changes nothing here, so a failed pause still leaves the stream paused
    // locally.
    if (!request->success || !request->uncork) return;
    request->stream->corked_ = false;
    request->stream->on_uncorked();
}

void PulseStream::on_state(pa_stream* stream, void* userdata) {
    auto* self = static_cast<PulseStream*>(userdata);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        // TERMINATED keeps failure_ empty, so failure_text falls back to the connection's state.
        if (state == PA_STREAM_FAILED) self->failure_ = self->connection_->last_error();
        const bool was_live = self->live_;
        self->live_ = false;
        // Reported once, and only for a stream that was ready; a failure during setup reaches
        // build through wait_until_ready instead.
        if (was_live && self->on_error_) self->on_error_(self->failure_text());
    }
    // Wakes wait_until_ready for every state change, not only the final ones.
    self->connection_->signal();
}

std::string PulseStream::failure_text() const {
    // A recorded stream failure first, then a dead connection, else a stream that was never ready
    // or was terminated.
    if (failure_) return *failure_;
    if (!connection_->ready()) return connection_->last_error();
    return "The stream is not connected";
}

}  // namespace orvane::platform::audio
