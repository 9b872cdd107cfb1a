/*
 * Declares PulseDeviceInfo, the fields copied from the server's sink or source listing, and
 * PulseDevice, which answers Device queries from that copy and keeps the shared connection to
 * build streams.
 */
#pragma once

// A sink or a source of the PulseAudio server, as it was when listed.

#include <memory>
#include <optional>
#include <string>

#include <pulse/channelmap.h>
#include <pulse/sample.h>

#include "platform/audio/audio_device_layer.h"
#include "platform/audio/pulse_connection.h"

namespace orvane::platform::audio {

struct PulseDeviceInfo {
    Direction direction = Direction::Output;  // Output: a sink; Input: a source
    // The server's index for the device. PulseDevice::monitors compares a monitor source's
    // monitor_of_sink with it.
    std::uint32_t index = 0;
    // The name a built stream is connected to.
    std::string server_name;
    // name() gives an error when this is absent or empty.
    std::optional<std::string> description;
    // The sample spec at listing time. The default configs, and the extra channel count in the
    // supported ranges, are derived from it.
    pa_sample_spec spec{};
    pa_channel_map channel_map{};
    std::optional<std::uint32_t> monitor_of_sink;  // a monitor source: the index of its sink
};

class PulseDevice final : public Device {
public:
    PulseDevice(std::shared_ptr<PulseConnection> connection, PulseDeviceInfo info);

    std::expected<std::string, std::string> name() const override;
    std::expected<DeviceConfig, std::string> default_output_config() const override;
    std::expected<DeviceConfig, std::string> default_input_config() const override;
    std::expected<std::vector<SupportedConfigRange>, std::string> supported_output_configs() const override;
    std::expected<std::vector<SupportedConfigRange>, std::string> supported_input_configs() const override;
    std::expected<StreamPtr, std::string> build_output_stream(const StreamConfig& config, OutputDataCallback on_data,
                                                              StreamErrorCallback on_error) const override;
    std::expected<StreamPtr, std::string> build_input_stream(const StreamConfig& config, InputDataCallback on_data,
                                                             StreamErrorCallback on_error) const override;
    bool monitors(const Device& output) const override;

private:
    std::expected<DeviceConfig, std::string> own_config(Direction direction) const;
    std::vector<SupportedConfigRange> accepted_configs(Direction direction) const;

    // Shared, so the connection lives at least as long as any device listed from it.
    std::shared_ptr<PulseConnection> connection_;
    PulseDeviceInfo info_;
};

}  // namespace orvane::platform::audio
