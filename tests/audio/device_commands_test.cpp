/*
 * Tests the device listing and default-device commands, which answer as JSON values whose dump()
 * text is compared exactly. Each test builds a MemoryHost, so device order, duplicates, unreadable
 * names or configurations and enumeration failures are all set by the test.
 */
#include <gtest/gtest.h>

#include "audio/device_commands.h"
#include "memory_devices.h"

namespace orvane {
namespace {

using platform::audio::MemoryHost;
using test::input_device;
using test::MemoryDeviceSpec;
using test::output_device;

// Holds an unnamed output, an output whose configurations fail, a duplicate Speakers and an input
// whose name mentions an output.
MemoryHost mixed_host() {
    MemoryDeviceSpec unreadable_configs = output_device("Broken Output");
    unreadable_configs.output_configs = std::unexpected("Device invalidated");
    return MemoryHost({output_device("Speakers"), input_device("Microphone"), output_device(std::nullopt),
                       unreadable_configs, output_device("Speakers"), input_device("Monitor of Speakers")});
}

TEST(DeviceLists, KeepTheLayersOrderAndDuplicatesAndSkipUnreadableDevices) {
    MemoryHost host = mixed_host();
    EXPECT_EQ(list_output_devices(host).dump(), R"(["Speakers","Speakers"])");
    // The given extra names come first, ahead of the host's inputs.
    EXPECT_EQ(list_input_devices(host, {"[App] Player"}).dump(),
              R"(["[App] Player","Microphone","Monitor of Speakers"])");
}

TEST(DeviceLists, AreEmptyWithoutDevicesOrWhenTheLayerCannotListThem) {
    MemoryHost empty;
    EXPECT_EQ(list_output_devices(empty).dump(), "[]");
    EXPECT_EQ(list_input_devices(empty, {}).dump(), "[]");

    MemoryHost failing = mixed_host();
    failing.set_enumeration_error("Connection refused");
    EXPECT_EQ(list_output_devices(failing).dump(), "[]");
    // A failing enumeration empties the output list but still leaves the extra input names.
    EXPECT_EQ(list_input_devices(failing, {"[App] Player"}).dump(), R"(["[App] Player"])");
}

TEST(DeviceLists, NextDeviceNameReleasesEveryDeviceItPasses) {
    MemoryHost host({output_device(std::nullopt), output_device("A"), output_device("B")});
    auto devices = std::move(*host.devices());
    auto next = devices.begin();
    EXPECT_EQ(next_device_name(next, devices.end()), "A");
    // The unnamed first device is skipped: next ends one past the returned device, and both passed
    // entries are reset to null, so the vector no longer owns them.
    EXPECT_EQ(next - devices.begin(), 2);
    EXPECT_EQ(devices[0], nullptr);
    EXPECT_EQ(devices[1], nullptr);
    EXPECT_EQ(next_device_name(next, devices.end()), "B");
    EXPECT_EQ(next_device_name(next, devices.end()), std::nullopt);
}

TEST(DefaultDevices, AnswerInputThenOutputWithEmptyTextsForMissingSides) {
    MemoryHost host({output_device("Speakers"), input_device("Microphone"), output_device(std::nullopt)});
    EXPECT_EQ(get_default_devices(host).dump(), R"({"input":"","output":""})");

    host.set_default_input(1);
    EXPECT_EQ(get_default_devices(host).dump(), R"({"input":"Microphone","output":""})");

    // A default whose name cannot be read answers as an empty text, the same as no default at all.
    host.set_default_output(2);  // its name cannot be read
    EXPECT_EQ(get_default_devices(host).dump(), R"({"input":"Microphone","output":""})");

    host.set_default_output(0);
    EXPECT_EQ(get_default_devices(host).dump(), R"({"input":"Microphone","output":"Speakers"})");
}

}  // namespace
}  // namespace orvane
