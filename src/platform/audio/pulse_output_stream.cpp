/*
 * A playback stream that answers each server request for data with exactly the whole frames asked
 * for, taken from fixed blocks that the data callback fills. build makes the stream, sets the
 * write callback, sizes the server buffer to kTargetBlocks blocks with a request size of one
 * block, connects it corked and waits until it is ready. The write callback calls fill, which
 * calls on_data_ whenever block_ is used up and writes from block_sent_ on. Once an uncork is
 * confirmed, on_uncorked answers the request that fill skipped while the stream was paused.
 */
#include "platform/audio/pulse_output_stream.h"

#include <algorithm>

namespace orvane::platform::audio {

PulseOutputStream::PulseOutputStream(std::shared_ptr<PulseConnection> connection, const StreamConfig& config,
                                     OutputDataCallback on_data, StreamErrorCallback on_error)
    : PulseStream(std::move(connection), std::move(on_error)),
      on_data_(std::move(on_data)),
      block_(std::size_t{block_frames_of(config)} * config.channels, 0.0f),
      channels_(config.channels),
      block_sent_(block_.size()) {}

PulseOutputStream::~PulseOutputStream() {
    // Before on_data_ and block_ go, so that no write callback can reach them.
    disconnect();
}

std::expected<StreamPtr, std::string> PulseOutputStream::build(std::shared_ptr<PulseConnection> connection,
                                                               const std::string& sink_name,
                                                               const StreamConfig& config, OutputDataCallback on_data,
                                                               StreamErrorCallback on_error) {
    // Plain new because the constructor is private; early returns destroy and disconnect the
    // stream.
    std::unique_ptr<PulseOutputStream> stream(
        new PulseOutputStream(connection, config, std::move(on_data), std::move(on_error)));
    MainloopLock lock(*connection);
    if (auto made = stream->create(config, "ORVANE playback"); !made) return std::unexpected(made.error());
    pa_stream_set_write_callback(stream->stream_, on_writable, stream.get());

    const auto block_bytes = static_cast<std::uint32_t>(stream->block_.size() * sizeof(float));
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    // E.g. 1024 stereo frames make 8192 bytes per block, so tlength is 32768 bytes.
    attributes.tlength = kTargetBlocks * block_bytes;
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    // The server asks for at least one block's bytes at a time.
    attributes.minreq = block_bytes;
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                      PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_playback(stream->stream_, sink_name.c_str(), &attributes, flags, nullptr, nullptr) < 0)
        return std::unexpected(connection->last_error());
    if (auto ready = stream->wait_until_ready(); !ready) return std::unexpected(ready.error());
    return stream;
}

void PulseOutputStream::on_writable(pa_stream*, std::size_t bytes, void* userdata) {
    static_cast<PulseOutputStream*>(userdata)->fill(bytes);
}

// Exactly the whole frames asked for; a request left partly open after an uncork stalls
// the stream for good, and so does one answered with more (see the header).
void PulseOutputStream::fill(std::size_t bytes) {
    // Paused or failed streams write nothing; (size_t)-1 is what pa_stream_writable_size gives on
    // error when called from on_uncorked.
    if (!flowing() || bytes == static_cast<std::size_t>(-1)) return;
    // Rounded down to whole frames: 8196 bytes with 2 channels give 1024 frames, i.e. 2048
    // samples.
    std::size_t samples_wanted = bytes / (channels_ * sizeof(float)) * channels_;
    while (samples_wanted > 0) {
        if (block_sent_ == block_.size()) {
            on_data_(std::span<float>(block_));
            block_sent_ = 0;
        }
        const std::size_t samples = std::min(block_.size() - block_sent_, samples_wanted);
        // With no free callback libpulse copies the data, so block_ can be refilled by the next
        // on_data_.
        if (pa_stream_write(stream_, block_.data() + block_sent_, samples * sizeof(float), nullptr, 0,
                            PA_SEEK_RELATIVE) < 0)
            return;
        // Not reached after a failed write, so the unsent part of the block stays unsent.
        block_sent_ += samples;
        samples_wanted -= samples;
    }
}

void PulseOutputStream::on_uncorked() {
    // On the main loop thread with the lock held, from on_cork_done.
    fill(pa_stream_writable_size(stream_));
}

}  // namespace orvane::platform::audio
