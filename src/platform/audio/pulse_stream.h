#pragma once

// What the PulseAudio playback and record streams share: the pa_stream and its life,
// cork-based play/pause and the error report.
//
// Every member is guarded by the main loop lock. The stream callbacks run on the main loop
// thread with that lock held; play, pause and the destructor run on the owner's thread and
// take it.

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <pulse/stream.h>

#include "platform/audio/audio_device_layer.h"
#include "platform/audio/pulse_connection.h"

namespace orvane::platform::audio {

class PulseStream : public Stream {
public:
    std::expected<void, std::string> play() override;
    std::expected<void, std::string> pause() override;

protected:
    PulseStream(std::shared_ptr<PulseConnection> connection, StreamErrorCallback on_error);
    ~PulseStream() override;

    // Lock held. Makes the (still unconnected) float32 stream for `config`.
    std::expected<void, std::string> create(const StreamConfig& config, const char* stream_name);
    // Lock held. Waits until the server has set the stream up; the text of its failure else.
    std::expected<void, std::string> wait_until_ready();
    // Detaches every callback and disconnects. Derived destructors call it before their own
    // members go, so that no callback can run on a half-destroyed stream. Idempotent.
    void disconnect();
    std::expected<void, std::string> set_corked(bool corked);
    // Main loop thread, lock held: the server has confirmed an uncork.
    virtual void on_uncorked() {}
    // Data may flow: connected, not failed, not paused.
    bool flowing() const { return live_ && !corked_; }

    std::shared_ptr<PulseConnection> connection_;
    pa_stream* stream_ = nullptr;

private:
    static void on_state(pa_stream* stream, void* userdata);
    static void on_cork_done(pa_stream* stream, int success, void* userdata);
    std::string failure_text() const;

    StreamErrorCallback on_error_;
    std::optional<std::string> failure_;
    bool live_ = false;
    bool corked_ = true;
};

}  // namespace orvane::platform::audio
