#pragma once

// The in-memory backend of the audio device layer, for unit tests: devices with the names,
// configurations and failures a test gives, and streams that do nothing by themselves. The
// test drives a stream's callbacks by hand through its MemoryStream, from any thread, the way
// the real layer's stream thread would (never while paused or after the drop).

#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/audio_device_layer.h"

namespace orvane::platform::audio {

// What one fake device is like.
struct MemoryDeviceSpec {
    std::optional<std::string> name;  // none: the name cannot be read
    std::expected<DeviceConfig, std::string> default_output_config = std::unexpected("No default output config");
    std::expected<DeviceConfig, std::string> default_input_config = std::unexpected("No default input config");
    std::expected<std::vector<SupportedConfigRange>, std::string> output_configs = std::vector<SupportedConfigRange>{};
    std::expected<std::vector<SupportedConfigRange>, std::string> input_configs = std::vector<SupportedConfigRange>{};
    std::optional<std::string> build_error;  // building a stream on the device fails with it
    std::optional<std::string> play_error;   // play() of its streams fails with it
    std::optional<std::string> pause_error;  // pause() of its streams fails with it
    std::optional<std::string> monitor_of;   // the name of the output device it hears
};

// The test's handle on one stream built by a MemoryHost device. Safe from any thread; the
// calls that run a callback hold the stream's own lock meanwhile, as the real layer holds its
// main loop lock, so that a drop waits for a running callback.
class MemoryStream {
public:
    MemoryStream(Direction direction, std::optional<std::string> device_name, StreamConfig config,
                 const MemoryDeviceSpec& device);

    Direction direction() const { return direction_; }
    const std::optional<std::string>& device_name() const { return device_name_; }
    const StreamConfig& config() const { return config_; }
    std::uint32_t block_frames() const { return block_frames_of(config_); }
    bool playing() const;
    bool dropped() const;

    // Output: one block from the data callback (block frames x channels samples, the buffer
    // prefilled with `prefill`); none when the stream is paused, failed or dropped.
    std::optional<std::vector<float>> pull(float prefill = 0.0f);
    // Input: hands `samples` to the data callback as one block; false when the stream is
    // paused, failed or dropped.
    bool push(const std::vector<float>& samples);
    // Reports a stream failure to the error callback (once; the stream stops). False when
    // the stream is dropped or has failed already.
    bool fail(const std::string& message);

    // The backend's side.
    void attach(OutputDataCallback on_data, StreamErrorCallback on_error);
    void attach(InputDataCallback on_data, StreamErrorCallback on_error);
    std::expected<void, std::string> set_playing(bool playing);
    void drop();

private:
    const Direction direction_;
    const std::optional<std::string> device_name_;
    const StreamConfig config_;
    const std::optional<std::string> play_error_;
    const std::optional<std::string> pause_error_;

    mutable std::mutex mutex_;
    OutputDataCallback on_output_;
    InputDataCallback on_input_;
    StreamErrorCallback on_error_;
    bool playing_ = false;
    bool failed_ = false;
    bool dropped_ = false;
};

class MemoryHost final : public Host {
public:
    explicit MemoryHost(std::vector<MemoryDeviceSpec> devices = {});

    // Changes seen by the next call.
    void set_devices(std::vector<MemoryDeviceSpec> devices);
    void set_enumeration_error(std::optional<std::string> error);
    // Positions in the device list; none: no default device.
    void set_default_output(std::optional<std::size_t> position);
    void set_default_input(std::optional<std::size_t> position);

    // Every stream built so far, oldest first.
    std::vector<std::shared_ptr<MemoryStream>> streams() const;

    std::expected<std::vector<DevicePtr>, std::string> devices() override;
    DevicePtr default_output_device() override;
    DevicePtr default_input_device() override;

    struct Registry;

private:
    DevicePtr device_at(std::optional<std::size_t> position) const;

    std::shared_ptr<Registry> registry_;
};

}  // namespace orvane::platform::audio
