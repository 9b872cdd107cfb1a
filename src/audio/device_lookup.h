#pragma once

// Finding the devices a stream runs on: by exact name, or the system default.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/audio_device_layer.h"

namespace orvane {

// Keeps, in their order, the devices that report at least one supported configuration of
// `direction`; a device whose configurations cannot be read is left out.
std::vector<platform::audio::DevicePtr> devices_of_direction(std::vector<platform::audio::DevicePtr> devices,
                                                             platform::audio::Direction direction);

// The first device whose name equals `name` byte for byte, or null. Devices whose name
// cannot be read are skipped; every device passed over is released at once.
platform::audio::DevicePtr find_device_by_name(std::vector<platform::audio::DevicePtr> devices,
                                               std::string_view name);

// The output device of a stream start: the one named `name`, or the default one without a
// name. Errors: the layer's text when it cannot list its devices, "Output device '{name}'
// not found", "No default output device".
std::expected<platform::audio::DevicePtr, std::string> choose_output_device(platform::audio::Host& host,
                                                                            const std::optional<std::string>& name);

// The same for the input: "Input device '{name}' not found", "No default input device".
std::expected<platform::audio::DevicePtr, std::string> choose_input_device(platform::audio::Host& host,
                                                                           const std::optional<std::string>& name);

}  // namespace orvane
