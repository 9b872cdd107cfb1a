/*
 * Presents a listed PulseAudio sink or source as a Device. Its name, default configuration and
 * supported ranges come from the PulseDeviceInfo snapshot without contacting the server. Only
 * building a stream uses the shared connection, passing the device's server name to
 * PulseOutputStream or PulseInputStream. A query for the direction the device lacks gives an error
 * or an empty list.
 */
#include "platform/audio/pulse_device.h"

#include <pulse/sample.h>

#include "platform/audio/pulse_input_stream.h"
#include "platform/audio/pulse_output_stream.h"

namespace orvane::platform::audio {
namespace {

// The server converts format, rate and channel count for every stream, so these are the
// configurations it really accepts, whatever the device itself runs at.
constexpr SampleFormat kAcceptedFormats[] = {SampleFormat::F32, SampleFormat::I16, SampleFormat::I32,
                                             SampleFormat::U8};
// Together with PA_RATE_MAX as the upper bound, each range spans every rate the server allows.
constexpr std::uint32_t kLowestRate = 1;

// The nearest of the layer's formats to a device's own sample format.
SampleFormat layer_format(pa_sample_format_t format) {
    // For example, a sink running S24LE reports I32, the smallest layer format that holds 24 bits.
    // ALAW and ULAW decode to 16-bit values, hence I16. Float and any other format fall to F32.
    switch (format) {
        case PA_SAMPLE_U8: return SampleFormat::U8;
        case PA_SAMPLE_ALAW:
        case PA_SAMPLE_ULAW:
        case PA_SAMPLE_S16LE:
        case PA_SAMPLE_S16BE: return SampleFormat::I16;
        case PA_SAMPLE_S32LE:
        case PA_SAMPLE_S32BE:
        case PA_SAMPLE_S24LE:
        case PA_SAMPLE_S24BE:
        case PA_SAMPLE_S24_32LE:
        case PA_SAMPLE_S24_32BE: return SampleFormat::I32;
        default: return SampleFormat::F32;
    }
}

}  // namespace

PulseDevice::PulseDevice(std::shared_ptr<PulseConnection> connection, PulseDeviceInfo info)
    : connection_(std::move(connection)), info_(std::move(info)) {}

std::expected<std::string, std::string> PulseDevice::name() const {
    // An absent and an empty description are treated alike, so a caller never gets a blank name.
    if (!info_.description || info_.description->empty()) return std::unexpected("The device has no description");
    return *info_.description;
}

std::expected<DeviceConfig, std::string> PulseDevice::own_config(Direction direction) const {
    // A sink has no default input config and a source has none for output; the error text names
    // the requested direction.
    if (direction != info_.direction)
        return std::unexpected(direction == Direction::Output ? "Not an output device" : "Not an input device");
    // The rate and channel count are the device's own, as the server reported them when the device
    // was listed.
    return DeviceConfig{info_.spec.channels, info_.spec.rate, layer_format(info_.spec.format)};
}

std::expected<DeviceConfig, std::string> PulseDevice::default_output_config() const {
    return own_config(Direction::Output);
}

std::expected<DeviceConfig, std::string> PulseDevice::default_input_config() const {
    return own_config(Direction::Input);
}

std::vector<SupportedConfigRange> PulseDevice::accepted_configs(Direction direction) const {
    std::vector<SupportedConfigRange> ranges;
    if (direction != info_.direction) return ranges;
    // Mono and stereo are always listed, plus the device's own count when it is above two. A
    // 6-channel sink gives counts 1, 2 and 6, so 4 formats x 3 counts make 12 ranges; a stereo
    // sink gives 8.
    std::vector<std::uint16_t> channel_counts{1, 2};
    if (info_.spec.channels > 2) channel_counts.push_back(info_.spec.channels);
    for (SampleFormat format : kAcceptedFormats)
        for (std::uint16_t channels : channel_counts)
            ranges.push_back({channels, kLowestRate, PA_RATE_MAX, std::nullopt, format});
    return ranges;
}

std::expected<std::vector<SupportedConfigRange>, std::string> PulseDevice::supported_output_configs() const {
    return accepted_configs(Direction::Output);
}

std::expected<std::vector<SupportedConfigRange>, std::string> PulseDevice::supported_input_configs() const {
    return accepted_configs(Direction::Input);
}

std::expected<StreamPtr, std::string> PulseDevice::build_output_stream(const StreamConfig& config,
                                                                       OutputDataCallback on_data,
                                                                       StreamErrorCallback on_error) const {
    // Checked here so that a source is never opened for playback; the stream is then connected by
    // server name, not by index.
    if (info_.direction != Direction::Output) return std::unexpected("Not an output device");
    return PulseOutputStream::build(connection_, info_.server_name, config, std::move(on_data), std::move(on_error));
}

std::expected<StreamPtr, std::string> PulseDevice::build_input_stream(const StreamConfig& config,
                                                                      InputDataCallback on_data,
                                                                      StreamErrorCallback on_error) const {
    if (info_.direction != Direction::Input) return std::unexpected("Not an input device");
    return PulseInputStream::build(connection_, info_.server_name, config, std::move(on_data), std::move(on_error));
}

bool PulseDevice::monitors(const Device& output) const {
    // Only another PulseDevice can be the monitored sink, so a device of another backend gives
    // false. A source that monitors nothing has an empty monitor_of_sink, which never equals an
    // index. With a monitor_of_sink of 3, it matches the sink whose index is 3.
    const auto* sink = dynamic_cast<const PulseDevice*>(&output);
    return sink && sink->info_.direction == Direction::Output && info_.monitor_of_sink == sink->info_.index;
}

}  // namespace orvane::platform::audio
