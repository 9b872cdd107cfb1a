#pragma once

// Short ways to describe fake devices for the in-memory audio host.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/memory_host.h"

namespace orvane::test {

using platform::audio::DeviceConfig;
using platform::audio::MemoryDeviceSpec;
using platform::audio::SampleFormat;
using platform::audio::SupportedConfigRange;

inline SupportedConfigRange range(std::uint16_t channels, std::uint32_t min_rate, std::uint32_t max_rate,
                                  SampleFormat format = SampleFormat::F32) {
    return {channels, min_rate, max_rate, std::nullopt, format};
}

// An output device running at `rate` that accepts stereo F32 at that rate.
inline MemoryDeviceSpec output_device(std::optional<std::string> name, std::uint32_t rate = 48000) {
    MemoryDeviceSpec spec;
    spec.name = std::move(name);
    spec.default_output_config = DeviceConfig{2, rate, SampleFormat::F32};
    spec.output_configs = std::vector{range(2, rate, rate)};
    return spec;
}

// An input device running at `rate` that accepts stereo F32 at that rate.
inline MemoryDeviceSpec input_device(std::optional<std::string> name, std::uint32_t rate = 48000) {
    MemoryDeviceSpec spec;
    spec.name = std::move(name);
    spec.default_input_config = DeviceConfig{2, rate, SampleFormat::F32};
    spec.input_configs = std::vector{range(2, rate, rate)};
    return spec;
}

}  // namespace orvane::test
