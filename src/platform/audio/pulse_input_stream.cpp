/*
 * A record stream that hands its data callback fixed blocks of interleaved float samples. build
 * makes the stream, sets the read callback, connects it corked with a fragment size of one block
 * and waits until it is ready. On the main loop thread, on_readable drains every fragment the
 * server has ready, and take copies the samples into block_, calling on_data_ each time it fills.
 * play clears a partly filled block before uncorking.
 */
#include "platform/audio/pulse_input_stream.h"

#include <algorithm>

namespace orvane::platform::audio {

PulseInputStream::PulseInputStream(std::shared_ptr<PulseConnection> connection, const StreamConfig& config,
                                   InputDataCallback on_data, StreamErrorCallback on_error)
    : PulseStream(std::move(connection), std::move(on_error)),
      on_data_(std::move(on_data)),
      block_(std::size_t{block_frames_of(config)} * config.channels, 0.0f) {}

PulseInputStream::~PulseInputStream() {
    // Before on_data_ and block_ go, so that no read callback can reach them.
    disconnect();
}

std::expected<StreamPtr, std::string> PulseInputStream::build(std::shared_ptr<PulseConnection> connection,
                                                              const std::string& source_name,
                                                              const StreamConfig& config, InputDataCallback on_data,
                                                              StreamErrorCallback on_error) {
    // Plain new because the constructor is private; on every early return below, the unique_ptr
    // destroys the stream, which disconnects it.
    std::unique_ptr<PulseInputStream> stream(
        new PulseInputStream(connection, config, std::move(on_data), std::move(on_error)));
    MainloopLock lock(*connection);
    if (auto made = stream->create(config, "ORVANE capture"); !made) return std::unexpected(made.error());
    // The raw pointer stays valid until disconnect clears the callback.
    pa_stream_set_read_callback(stream->stream_, on_readable, stream.get());

    // Without fragsize the server picks fragments of up to 2 s and data comes in bursts.
    pa_buffer_attr attributes{};
    // -1 leaves each of these to the server.
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    // In bytes: a block of 2048 floats asks for fragments of 8192 bytes.
    attributes.fragsize = static_cast<std::uint32_t>(stream->block_.size() * sizeof(float));
    // Corked, so no data is delivered before play; DONT_MOVE keeps the stream on this source.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                      PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream->stream_, source_name.c_str(), &attributes, flags) < 0)
        return std::unexpected(connection->last_error());
    if (auto ready = stream->wait_until_ready(); !ready) return std::unexpected(ready.error());
    return stream;
}

std::expected<void, std::string> PulseInputStream::play() {
    {
        MainloopLock lock(*connection_);
        // Under the lock, since drain changes filled_ on the main loop thread.
        filled_ = 0;
    }
    return PulseStream::play();
}

void PulseInputStream::on_readable(pa_stream*, std::size_t, void* userdata) {
    static_cast<PulseInputStream*>(userdata)->drain();
}

void PulseInputStream::drain() {
    for (;;) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        // Reads until the server has nothing more; a failed peek ends the drain as an empty one
        // does.
        if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) return;
        // Data while paused is read and thrown away; a hole (no data, a length) is dropped.
        if (data && flowing()) take({static_cast<const float*>(data), bytes / sizeof(float)});
        // Every peek that returned bytes must be dropped, holes included, or the next peek returns
        // the same fragment again.
        pa_stream_drop(stream_);
    }
}

void PulseInputStream::take(std::span<const float> samples) {
    while (!samples.empty()) {
        // E.g. block 2048, filled 2000, fragment 100: 48 samples complete the block, it is
        // delivered, and the other 52 start the next one.
        const std::size_t count = std::min(samples.size(), block_.size() - filled_);
        std::copy_n(samples.begin(), count, block_.begin() + static_cast<std::ptrdiff_t>(filled_));
        filled_ += count;
        samples = samples.subspan(count);
        if (filled_ == block_.size()) {
            filled_ = 0;
            // Runs on the main loop thread with the lock held; block_ is overwritten after it
            // returns.
            on_data_(std::span<const float>(block_));
        }
    }
}

}  // namespace orvane::platform::audio
