#pragma once

// A PulseAudio record stream cut into fixed blocks.
//
// The server delivers fragments of about one block (fragsize), but not exactly: a fragment
// of 1023 frames for a block of 1024 happens. The read callback copies what arrives into a
// block buffer made when the stream was built and calls the data callback each time it is
// full. Holes in the record data are dropped.

#include <memory>
#include <string>
#include <vector>

#include "shared/realtime.h"
#include "platform/audio/pulse_stream.h"

namespace orvane::platform::audio {

class PulseInputStream final : public PulseStream {
public:
    static std::expected<StreamPtr, std::string> build(std::shared_ptr<PulseConnection> connection,
                                                       const std::string& source_name, const StreamConfig& config,
                                                       InputDataCallback on_data, StreamErrorCallback on_error);
    ~PulseInputStream() override;

    // Starts with an empty block: frames from before a pause are not joined to new ones.
    std::expected<void, std::string> play() override;

private:
    PulseInputStream(std::shared_ptr<PulseConnection> connection, const StreamConfig& config,
                     InputDataCallback on_data, StreamErrorCallback on_error);

    ORVANE_REALTIME static void on_readable(pa_stream* stream, std::size_t bytes, void* userdata);
    ORVANE_REALTIME void drain();
    ORVANE_REALTIME void take(std::span<const float> samples);

    InputDataCallback on_data_;
    std::vector<float> block_;
    std::size_t filled_ = 0;
};

}  // namespace orvane::platform::audio
