/*
 * Chooses the devices for the streams. A missing name takes the host's default device of that
 * direction. A given name is matched exactly against the devices that offer at least one
 * configuration of that direction. Failures come back as text for the caller to report, and
 * devices that are not returned are released during the search.
 */
#include "audio/device_lookup.h"

namespace orvane {

using platform::audio::DevicePtr;
using platform::audio::Direction;
using platform::audio::Host;

namespace {

bool supports(const platform::audio::Device& device, Direction direction) {
    // A device counts for a direction only when the layer lists its configurations and the list is
    // not empty; a failed query drops it.
    const auto configs =
        direction == Direction::Output ? device.supported_output_configs() : device.supported_input_configs();
    return configs && !configs->empty();
}

std::expected<DevicePtr, std::string> choose_device(Host& host, const std::optional<std::string>& name,
                                                    Direction direction) {
    const bool output = direction == Direction::Output;
    if (!name) {
        DevicePtr device = output ? host.default_output_device() : host.default_input_device();
        if (!device) return std::unexpected(output ? "No default output device" : "No default input device");
        return device;
    }
    // With a name, the default device is not consulted, even when no device matches.
    auto devices = host.devices();
    if (!devices) return std::unexpected(devices.error());
    // The first match in the layer's order wins when names repeat; the comparison is exact, case
    // included.
    DevicePtr device = find_device_by_name(devices_of_direction(std::move(*devices), direction), *name);
    // For example, a missing output named Speakers gives "Output device 'Speakers' not found".
    if (!device) return std::unexpected((output ? "Output device '" : "Input device '") + *name + "' not found");
    return device;
}

}  // namespace

std::vector<DevicePtr> devices_of_direction(std::vector<DevicePtr> devices, Direction direction) {
    std::vector<DevicePtr> kept;
    for (auto& device : devices)
        if (supports(*device, direction)) kept.push_back(std::move(device));
    return kept;
}

DevicePtr find_device_by_name(std::vector<DevicePtr> devices, std::string_view name) {
    for (auto& device : devices) {
        const auto device_name = device->name();
        // An unreadable name never matches.
        if (device_name && *device_name == name) return std::move(device);
        // Each device that does not match is released at once instead of being held until the
        // return.
        device.reset();
    }
    return nullptr;
}

std::expected<DevicePtr, std::string> choose_output_device(Host& host, const std::optional<std::string>& name) {
    return choose_device(host, name, Direction::Output);
}

std::expected<DevicePtr, std::string> choose_input_device(Host& host, const std::optional<std::string>& name) {
    return choose_device(host, name, Direction::Input);
}

}  // namespace orvane
