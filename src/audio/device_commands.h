#pragma once

// The bodies of the device commands: device names of one direction and the default devices,
// as the commands answer them. Device names are listed in the layer's order, neither sorted
// nor made unique; the layer's own failures give empty answers, never errors.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/audio/audio_device_layer.h"

namespace orvane {

// The device's name; none when it cannot be read.
std::optional<std::string> device_name_of(const platform::audio::Device& device);

// The name of the first device from `next` on whose name can be read; every device passed,
// the named one included, is released as soon as its name has been read. `next` ends up
// behind that device (at `end` when no name was found).
std::optional<std::string> next_device_name(std::vector<platform::audio::DevicePtr>::iterator& next,
                                            std::vector<platform::audio::DevicePtr>::iterator end);

// The readable names of the devices of one direction; empty when the layer cannot list them.
std::vector<std::string> list_device_names(platform::audio::Host& host, platform::audio::Direction direction);

// `list_input_devices`: `app_sources` ("[App] " entries) first, then the input device names.
nlohmann::ordered_json list_input_devices(platform::audio::Host& host, const std::vector<std::string>& app_sources);

// `list_output_devices`: the output device names.
nlohmann::ordered_json list_output_devices(platform::audio::Host& host);

// `get_default_devices`: {"input": name, "output": name}, in that order; a side without a
// default device, or whose name cannot be read, answers "".
nlohmann::ordered_json get_default_devices(platform::audio::Host& host);

}  // namespace orvane
