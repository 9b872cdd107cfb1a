#pragma once

// A PulseAudio playback stream that hands its data callback fixed blocks.
//
// The server asks for data from the main loop thread (write callback); the stream answers
// each request with as many whole blocks as cover it, each one filled by the data callback
// into a buffer made when the stream was built. The server-side buffer (tlength) holds
// kTargetBlocks blocks; ADJUST_LATENCY makes that the whole latency including the sink's.

#include <memory>
#include <string>
#include <vector>

#include "lib/realtime.h"
#include "platform/audio/pulse_stream.h"

namespace orvane::platform::audio {

class PulseOutputStream final : public PulseStream {
public:
    static constexpr std::uint32_t kTargetBlocks = 4;

    static std::expected<StreamPtr, std::string> build(std::shared_ptr<PulseConnection> connection,
                                                       const std::string& sink_name, const StreamConfig& config,
                                                       OutputDataCallback on_data, StreamErrorCallback on_error);
    ~PulseOutputStream() override;

private:
    PulseOutputStream(std::shared_ptr<PulseConnection> connection, const StreamConfig& config,
                      OutputDataCallback on_data, StreamErrorCallback on_error);

    ORVANE_REALTIME static void on_writable(pa_stream* stream, std::size_t bytes, void* userdata);
    ORVANE_REALTIME void fill(std::size_t bytes);
    ORVANE_REALTIME void on_uncorked() override;

    OutputDataCallback on_data_;
    std::vector<float> block_;
};

}  // namespace orvane::platform::audio
