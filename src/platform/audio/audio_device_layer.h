#pragma once

// The audio device layer: a host with devices, their names and configurations, and 32-bit
// float streams driven by callbacks. Two backends implement it: PulseAudio (pulse_host.h)
// and an in-memory one for unit tests (memory_host.h).

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/audio_config.h"

namespace orvane::platform::audio {

// Data callback of an output stream: fill every sample of `interleaved` (exactly
// block frames x channels samples, interleaved). Contract:
//   - runs on the layer's stream thread, never on the thread that built the stream, and
//     never while the stream is paused or after the stream has been dropped;
//   - calls of one stream never overlap; the callbacks of different streams of one host may
//     run one after the other on the same thread;
//   - it is real time (ORVANE_REALTIME): no waiting on locks, no allocation beyond what its
//     owner allows, no I/O, no sleep, no exception; it must not call into the layer.
// The callback owns whatever it captures: the layer destroys it when the stream is dropped.
using OutputDataCallback = std::move_only_function<void(std::span<float> interleaved)>;

// Data callback of an input stream: `interleaved` holds exactly block frames x channels
// samples. Same contract as OutputDataCallback.
using InputDataCallback = std::move_only_function<void(std::span<const float> interleaved)>;

// Error callback of a stream: `message` is the layer's own text of the failure (for
// PulseAudio the server's, e.g. "Entity killed" when the device went away, "Connection
// terminated" when the server did). Called at most once per stream, on the stream thread,
// never after the stream has been dropped. It may print a line; it must not block and must
// not call into the layer. After it the stream delivers no more data.
using StreamErrorCallback = std::move_only_function<void(const std::string& message)>;

// A built stream. Every method is for the thread that owns the stream, never for a callback.
// Dropping the stream (destroying it) disconnects it: once the destructor has returned, none
// of its callbacks runs any more and both have been destroyed.
class Stream {
public:
    virtual ~Stream() = default;
    // Starts (or resumes) the callbacks. Waits for the device to confirm.
    virtual std::expected<void, std::string> play() = 0;
    // Stops the callbacks; no data callback runs once it has returned.
    virtual std::expected<void, std::string> pause() = 0;
};

using StreamPtr = std::unique_ptr<Stream>;

// An opaque device handle: a snapshot taken when the device was listed. Releasing it
// releases nothing on the device itself; streams built from it stay valid on their own.
class Device {
public:
    virtual ~Device() = default;
    // The name a user sees; may fail to be read.
    virtual std::expected<std::string, std::string> name() const = 0;
    virtual std::expected<DeviceConfig, std::string> default_output_config() const = 0;
    virtual std::expected<DeviceConfig, std::string> default_input_config() const = 0;
    // Empty when the device has no such direction.
    virtual std::expected<std::vector<SupportedConfigRange>, std::string> supported_output_configs() const = 0;
    virtual std::expected<std::vector<SupportedConfigRange>, std::string> supported_input_configs() const = 0;
    // Builds a stream, paused (call play()). A failure gives the layer's text.
    virtual std::expected<StreamPtr, std::string> build_output_stream(const StreamConfig& config,
                                                                      OutputDataCallback on_data,
                                                                      StreamErrorCallback on_error) const = 0;
    virtual std::expected<StreamPtr, std::string> build_input_stream(const StreamConfig& config,
                                                                     InputDataCallback on_data,
                                                                     StreamErrorCallback on_error) const = 0;
    // Whether this input hears what is played on `output` (a sink's monitor does): a stream
    // from the one into the other would feed the output back into itself.
    virtual bool monitors(const Device& output) const = 0;
};

using DevicePtr = std::unique_ptr<Device>;

// The entry point. Its methods may be called from any thread except a stream callback;
// calls from several threads are safe.
class Host {
public:
    virtual ~Host() = default;
    // Every active device, in the layer's own order (PulseAudio: the sinks in index order,
    // then the sources, monitors included, in index order).
    virtual std::expected<std::vector<DevicePtr>, std::string> devices() = 0;
    // The system's default devices; null when there is none (or the server cannot be
    // reached).
    virtual DevicePtr default_output_device() = 0;
    virtual DevicePtr default_input_device() = 0;
};

}  // namespace orvane::platform::audio
