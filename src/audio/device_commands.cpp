/*
 * Answers the device commands from a Host. Each listing keeps the layer's devices of one
 * direction, then reads names one at a time and skips devices whose name cannot be read. A failure
 * of the layer becomes an empty result rather than an error.
 */
#include "audio/device_commands.h"

#include "audio/device_lookup.h"

namespace orvane {

using platform::audio::DevicePtr;
using platform::audio::Direction;
using platform::audio::Host;

namespace {

std::string default_name(DevicePtr device) {
    // A missing default device and an unreadable name both answer the empty string.
    if (!device) return {};
    return device_name_of(*device).value_or(std::string{});
}

}  // namespace

std::optional<std::string> device_name_of(const platform::audio::Device& device) {
    auto name = device.name();
    if (!name) return std::nullopt;
    return std::move(*name);
}

std::optional<std::string> next_device_name(std::vector<DevicePtr>::iterator& next,
                                            std::vector<DevicePtr>::iterator end) {
    while (next != end) {
        // Moving the pointer out leaves a null slot and releases the device at the end of this
        // pass, once its name has been read.
        DevicePtr device = std::move(*next++);
        if (auto name = device_name_of(*device)) return name;
    }
    return std::nullopt;
}

std::vector<std::string> list_device_names(Host& host, Direction direction) {
    auto devices = host.devices();
    // The layer's error text is dropped here, and the list is empty.
    if (!devices) return {};
    auto kept = devices_of_direction(std::move(*devices), direction);
    std::vector<std::string> names;
    auto next = kept.begin();
    while (auto name = next_device_name(next, kept.end())) names.push_back(std::move(*name));
    return names;
}

nlohmann::ordered_json list_input_devices(Host& host, const std::vector<std::string>& app_sources) {
    auto answer = nlohmann::ordered_json::array();
    // Application sources come first, unchecked, ahead of every input device name.
    for (const auto& source : app_sources) answer.push_back(source);
    for (auto& name : list_device_names(host, Direction::Input)) answer.push_back(std::move(name));
    return answer;
}

nlohmann::ordered_json list_output_devices(Host& host) {
    auto answer = nlohmann::ordered_json::array();
    for (auto& name : list_device_names(host, Direction::Output)) answer.push_back(std::move(name));
    return answer;
}

nlohmann::ordered_json get_default_devices(Host& host) {
    nlohmann::ordered_json answer = nlohmann::ordered_json::object();
    answer["input"] = default_name(host.default_input_device());
    answer["output"] = default_name(host.default_output_device());
    return answer;
}

}  // namespace orvane
