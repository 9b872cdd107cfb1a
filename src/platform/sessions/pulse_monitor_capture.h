#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <pulse/channelmap.h>
#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/sample.h>
#include <pulse/stream.h>

#include "platform/sessions/capture_format.h"
#include "platform/sessions/pulse_sink_inputs.h"

namespace orvane {

// How a PCM format of the server reads here, or why it cannot be read.
std::expected<SampleEncoding, std::string> sample_encoding_of(pa_sample_format_t format);

// The positions in a frame of the map of its front left and front right channels, when it has
// both; otherwise of its first two channels, or of its one channel twice.
std::array<std::uint8_t, 2> front_channel_positions(const pa_channel_map& map);

// A sink input to record, and the sink it plays on.
struct MonitorTarget {
    std::uint32_t sink_input = 0;
    std::uint32_t sink = 0;
    // Paused by its application when it was listed. PipeWire does not finish creating a
    // monitor stream of a paused sink input until it plays again.
    bool paused = false;
};

// A stream that ended, or never started, and the server's or this layer's reason.
struct StreamEnd {
    std::uint32_t sink_input = 0;
    std::string reason;
};

// What happened on the connection since the last look.
struct CaptureEvents {
    // A sink input appeared, changed (moved to another sink, among others) or ended.
    bool sink_inputs_changed = false;
    std::vector<StreamEnd> ended;
};

// The error texts of a wait that did not end by itself.
inline constexpr const char* kCaptureWaitTimedOut = "the sound server did not answer in time";
inline constexpr const char* kCaptureWaitCancelled = "cancelled";

// Each record stream asks for fragments of this length; it is also what a fragment of mixed
// audio adds to the capture path's latency at most.
inline constexpr std::chrono::milliseconds kMonitorFragment{10};

// One connection to the PulseAudio server that records chosen sink inputs, each through a
// record stream on its sink's monitor that is limited to that one sink input: the stream
// carries only that application's sound and changes nothing that the user hears.
//
// The connection runs on a main loop of its own, driven by whoever owns the object through
// open(), record() and pump(), all from one thread. Every callback, the fragment handler
// among them, runs inside those calls on that thread; the handler must not call back into
// the object. A connection that the server has dropped never recovers: open a new one.
class PulseMonitorCapture {
public:
    using Deadline = std::chrono::steady_clock::time_point;
    // Whole frames of one stream, in that stream's format.
    using FragmentHandler = std::function<void(std::uint32_t sink_input, const StreamFormat& format,
                                               std::span<const std::byte> frames)>;

    // Connects (never autospawning a server; empty server: the client's default), reads the
    // default sink's rate and channel count, and subscribes to sink-input events. Waits at
    // most until deadline and asks cancelled at least every kCancelCheckInterval.
    static std::expected<std::unique_ptr<PulseMonitorCapture>, std::string> open(
        const std::string& server, Deadline deadline, const CancelCheck& cancelled,
        FragmentHandler on_fragment);
    ~PulseMonitorCapture();
    PulseMonitorCapture(const PulseMonitorCapture&) = delete;
    PulseMonitorCapture& operator=(const PulseMonitorCapture&) = delete;

    // The default sink's rate and channel count when the connection opened: every stream
    // asks for this, in 32-bit floats and in the sink's own channel order.
    const MixSpec& mix_spec() const { return mix_; }

    // Records exactly the targets: starts a stream for each one not yet recorded and ends
    // those of sink inputs that are no longer targets. Waits until every new stream of a
    // target that plays records or has failed, and gives the new ones that failed; fails when
    // the connection is lost, or at the deadline or cancellation as open() does. The stream of
    // a paused target is not waited for: it starts to record when the server has created it,
    // during pump(), and a failure then is an ended stream of pump()'s.
    std::expected<std::vector<StreamEnd>, std::string> record(const std::vector<MonitorTarget>& targets,
                                                              Deadline deadline,
                                                              const CancelCheck& cancelled);

    // Runs the main loop once, waiting at most max_wait for something to happen, and gives
    // what happened. Fails when the connection is lost.
    std::expected<CaptureEvents, std::string> pump(std::chrono::milliseconds max_wait);

private:
    struct Stream;
    struct SinkQuery;

    explicit PulseMonitorCapture(FragmentHandler on_fragment);

    static void on_context_state(pa_context* context, void* self);
    static void on_subscription(pa_context* context, pa_subscription_event_type_t type,
                                std::uint32_t index, void* self);
    static void on_stream_state(pa_stream* stream, void* data);
    static void on_stream_read(pa_stream* stream, std::size_t length, void* data);

    std::expected<void, std::string> connect(const std::string& server, Deadline deadline,
                                             const CancelCheck& cancelled);
    std::expected<void, std::string> read_mix_spec(Deadline deadline, const CancelCheck& cancelled);
    std::expected<void, std::string> subscribe(Deadline deadline, const CancelCheck& cancelled);
    // The monitor source of every sink in sinks that is not known yet.
    std::expected<void, std::string> learn_monitors(const std::vector<std::uint32_t>& sinks,
                                                    Deadline deadline, const CancelCheck& cancelled);
    void start_stream(const MonitorTarget& target);
    void end_stream(Stream& stream, std::string reason);
    void release_stream(Stream& stream);
    void forget_ended_streams();
    std::expected<void, std::string> iterate(std::chrono::milliseconds max_wait);
    // Runs the loop until done() holds, the connection fails, the deadline passes or
    // cancelled says true.
    std::expected<void, std::string> run_until(const std::function<bool()>& done, Deadline deadline,
                                               const CancelCheck& cancelled);
    std::string context_error() const;

    FragmentHandler on_fragment_;
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool context_failed_ = false;
    MixSpec mix_;
    pa_channel_map sink_map_{};
    std::map<std::uint32_t, std::unique_ptr<Stream>> streams_;  // by sink input
    std::map<std::uint32_t, std::uint32_t> monitor_of_sink_;
    CaptureEvents events_;
};

}  // namespace orvane
