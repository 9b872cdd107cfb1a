#pragma once

// A PulseAudio playback stream that hands its data callback fixed blocks.
//
// The server asks for data from the main loop thread (write callback); the stream answers
// each request with exactly the frames asked for, taken from blocks that the data callback
// fills one at a time into a buffer made when the stream was built (what a request leaves
// of a block goes out with the next one). The server-side buffer (tlength) holds
// kTargetBlocks blocks; ADJUST_LATENCY makes that the whole latency including the sink's.
//
// Writing more than was asked for is no help: the client library keeps the surplus as a
// debt against later requests, and after an underrun the server asks again only for what
// its prebuffer lacks, which such a debt can swallow whole. The stream is then never asked
// for data again.

#include <memory>
#include <string>
#include <vector>

#include "shared/realtime.h"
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
    std::size_t channels_;
    std::size_t block_sent_;  // samples of `block_` already written; its size when used up
};

}  // namespace orvane::platform::audio
