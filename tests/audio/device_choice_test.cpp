/*
 * Tests how a device is found by name or as the host default, and how the stream rate, channel
 * count and buffer size are chosen from a device's supported f32 ranges. Each test builds a
 * MemoryHost from device specs, so device order, default indices, names, readable or failing
 * configurations and enumeration errors are all set by the test itself. Failures come back as
 * error strings compared word for word, so any change to a message in the lookup code must be
 * mirrored here. The last test feeds the output choice's native rate into the input choice.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/device_lookup.h"
#include "audio/stream_format.h"
#include "memory_devices.h"

namespace orvane {
namespace {

using platform::audio::MemoryHost;
using platform::audio::StreamConfig;
using test::input_device;
using test::MemoryDeviceSpec;
using test::output_device;
using test::range;
using test::SampleFormat;
using test::SupportedConfigRange;

// Every device's default rate is unique, so a found device is known by its rate.
std::uint32_t own_rate(const platform::audio::Device& device) {
    // The default output configuration is asked first and the default input one only when that
    // fails. Zero never matches an expected rate, because LookupCase uses zero to mean an error is
    // expected.
    if (auto config = device.default_output_config()) return config->sample_rate;
    if (auto config = device.default_input_config()) return config->sample_rate;
    return 0;
}

// Indices follow list order: the default output is index 2 (the first Twin, 32000) and the default
// input is index 4 (Microphone, 16000). No case expects 44100 or 22050, so finding the unnamed
// device or the second Twin fails a test.
MemoryHost host_with_named_devices() {
    MemoryHost host({
        output_device("Speakers", 48000),
        output_device(std::nullopt, 44100),  // name cannot be read
        output_device("Twin", 32000),
        output_device("Twin", 22050),
        input_device("Microphone", 16000),
        input_device("Twin In", 11025),
    });
    host.set_default_output(2);
    host.set_default_input(4);
    return host;
}

// found_rate is also the outcome switch, and error is read only when it is zero.
struct LookupCase {
    const char* label;
    bool output;
    std::optional<std::string> name;
    std::uint32_t found_rate;  // 0: an error is expected
    const char* error;
};

class DeviceLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(DeviceLookup, FindsTheNamedOrDefaultDeviceOrSaysWhatIsMissing) {
    const auto& c = GetParam();
    MemoryHost host = host_with_named_devices();
    // Both lookups return an expected value holding a pointer-like device, hence the double
    // dereference below.
    auto device = c.output ? choose_output_device(host, c.name) : choose_input_device(host, c.name);
    if (c.found_rate == 0) {
        ASSERT_FALSE(device.has_value());
        EXPECT_EQ(device.error(), c.error);
    } else {
        ASSERT_TRUE(device.has_value()) << device.error();
        EXPECT_EQ(own_rate(**device), c.found_rate);
    }
}

// Matching is exact: different letter case, a trailing space or an empty name all fail. Outputs
// and inputs are searched only among their own side, and of two equal names the first in host
// order wins. Only a missing name (nullopt) falls back to the host default.
INSTANTIATE_TEST_SUITE_P(
    Names, DeviceLookup,
    testing::Values(LookupCase{"exact", true, "Speakers", 48000, ""},
                    LookupCase{"first_of_two_equal_names", true, "Twin", 32000, ""},
                    LookupCase{"letter_case_differs", true, "speakers", 0, "Output device 'speakers' not found"},
                    LookupCase{"trailing_space", true, "Speakers ", 0, "Output device 'Speakers ' not found"},
                    LookupCase{"input_name_is_no_output", true, "Microphone", 0,
                               "Output device 'Microphone' not found"},
                    LookupCase{"empty_name", true, "", 0, "Output device '' not found"},
                    LookupCase{"input_exact", false, "Microphone", 16000, ""},
                    LookupCase{"output_name_is_no_input", false, "Speakers", 0, "Input device 'Speakers' not found"},
                    LookupCase{"app_prefix_in_other_case", false, "[app] Player", 0,
                               "Input device '[app] Player' not found"},
                    LookupCase{"default_output", true, std::nullopt, 32000, ""},
                    LookupCase{"default_input", false, std::nullopt, 16000, ""}),
    [](const auto& info) { return std::string(info.param.label); });

// With no default indices set, each default lookup fails with its own message. An enumeration
// error replaces every lookup result with the layer's text unchanged, even when the name would
// match.
TEST(DeviceLookupWithoutDevices, NamesTheMissingDefaultAndPassesOnTheLayersEnumerationText) {
    MemoryHost host({output_device("Speakers"), input_device("Microphone")});
    EXPECT_EQ(choose_output_device(host, std::nullopt).error(), "No default output device");
    EXPECT_EQ(choose_input_device(host, std::nullopt).error(), "No default input device");

    host.set_enumeration_error("Connection refused");
    EXPECT_EQ(choose_output_device(host, "Speakers").error(), "Connection refused");
    EXPECT_EQ(choose_input_device(host, "Microphone").error(), "Connection refused");
}

// The first Speakers matches by name, but its output ranges cannot be read, so it is skipped and
// the second one, known by its 48000 rate, is returned.
TEST(DeviceLookupWithoutDevices, LeavesOutDevicesWhoseConfigurationsCannotBeRead) {
    MemoryDeviceSpec broken = output_device("Speakers", 44100);
    broken.output_configs = std::unexpected("Device unplugged");
    MemoryHost host({broken, output_device("Speakers", 48000)});
    auto device = choose_output_device(host, "Speakers");
    ASSERT_TRUE(device.has_value());
    EXPECT_EQ(own_rate(**device), 48000u);
}

// Distance is zero inside the inclusive range and otherwise the gap to the nearer end, e.g. 0 lies
// 32000 below 32000. The chosen rate is the wanted one when it lies inside; outside, these cases
// expect 44100 when the range holds it and the top of the range when it does not, whichever end is
// nearer.
TEST(RateRules, DistanceAndRateChoiceAtTheEdgesOfARange) {
    const SupportedConfigRange r = range(2, 32000, 48000);
    struct Case {
        std::uint32_t wanted, distance, rate;
    };
    for (const Case c : {Case{32000, 0, 32000}, Case{48000, 0, 48000}, Case{31999, 1, 44100},
                         Case{48001, 1, 44100}, Case{0, 32000, 44100}, Case{96000, 48000, 44100}}) {
        EXPECT_EQ(rate_distance(r, c.wanted), c.distance) << c.wanted;
        EXPECT_EQ(choose_stream_rate(r, c.wanted), c.rate) << c.wanted;
    }
    EXPECT_EQ(choose_stream_rate(range(2, 11025, 22050), 8000), 22050u);  // hi, though lo is nearer
    EXPECT_EQ(choose_stream_rate(range(2, 44100, 48000), 96000), 44100u);  // 44100, though hi is nearer
}

// An empty native makes the default configuration fail to read; expected_native is what the
// chooser still reports as native.
struct OutputFormatCase {
    const char* label;
    std::optional<std::uint32_t> native;  // none: the default configuration cannot be read
    std::expected<std::vector<SupportedConfigRange>, std::string> ranges;
    std::uint32_t expected_native;
    std::uint32_t expected_rate;  // 0: an error is expected
    const char* error;
};

class OutputFormat : public testing::TestWithParam<OutputFormatCase> {};

TEST_P(OutputFormat, ChoosesTheRateOfTheBestStereoF32Range) {
    const auto& c = GetParam();
    MemoryDeviceSpec spec = output_device("Out");
    spec.default_output_config = c.native ? std::expected<test::DeviceConfig, std::string>(
                                                test::DeviceConfig{2, *c.native, SampleFormat::F32})
                                          : std::unexpected("unreadable");
    spec.output_configs = c.ranges;
    MemoryHost host({spec});
    auto device = std::move(host.devices()->front());

    const auto choice = choose_output_config(*device);
    if (c.expected_rate == 0) {
        ASSERT_FALSE(choice.has_value());
        EXPECT_EQ(choice.error(), c.error);
        return;
    }
    ASSERT_TRUE(choice.has_value()) << choice.error();
    EXPECT_EQ(choice->native, c.expected_native);
    EXPECT_EQ(choice->out_sr, c.expected_rate);
    // A stream from a six-channel range still opens with two channels, and no buffer size is
    // requested, unlike the 1024 frames of the input side.
    EXPECT_EQ(choice->config.channels, 2);
    EXPECT_EQ(choice->config.sample_rate, c.expected_rate);
    EXPECT_FALSE(choice->config.buffer_frames.has_value());
}

using Ranges = std::vector<SupportedConfigRange>;

// A range that holds the native rate has distance 0 and beats an earlier range. Native 48000 with
// only 8000–32000 takes the top, 32000, and native 22050 outside 32000–48000 falls back to 44100.
// An unreadable default counts as native 48000. Ranges at 32000 and 64000 both lie 16000 from
// 48000, and the earlier wins. Mono and i16 ranges are never usable and give the same error as an
// empty list, while a failing range query passes its own text through.
INSTANTIATE_TEST_SUITE_P(
    Rates, OutputFormat,
    testing::Values(
        OutputFormatCase{"range_holding_native_wins", 48000, Ranges{range(2, 44100, 44100), range(2, 48000, 48000)},
                         48000, 48000, ""},
        OutputFormatCase{"below_native_takes_the_maximum", 48000, Ranges{range(2, 8000, 32000)}, 48000, 32000, ""},
        OutputFormatCase{"fallback_44100", 22050, Ranges{range(2, 32000, 48000)}, 22050, 44100, ""},
        OutputFormatCase{"unreadable_default_aims_at_48000", std::nullopt, Ranges{range(2, 44100, 44100)}, 48000,
                         44100, ""},
        OutputFormatCase{"equal_distance_keeps_layer_order", 48000,
                         Ranges{range(2, 32000, 32000), range(2, 64000, 64000)}, 48000, 32000, ""},
        OutputFormatCase{"multichannel_f32_is_usable", 48000,
                         Ranges{range(1, 48000, 48000), range(6, 48000, 48000)}, 48000, 48000, ""},
        OutputFormatCase{"mono_f32_and_stereo_i16_are_not", 48000,
                         Ranges{range(1, 48000, 48000), range(2, 48000, 48000, SampleFormat::I16)}, 48000, 0,
                         "No compatible stereo f32 output config"},
        OutputFormatCase{"no_ranges", 48000, Ranges{}, 48000, 0, "No compatible stereo f32 output config"},
        OutputFormatCase{"ranges_unreadable", 48000, std::unexpected("Device invalidated"), 48000, 0,
                         "Device invalidated"}),
    [](const auto& info) { return std::string(info.param.label); });

// expected_channels of zero marks an error case; here the native rate is passed in directly rather
// than read from the device.
struct InputFormatCase {
    const char* label;
    std::uint32_t native;
    std::expected<std::vector<SupportedConfigRange>, std::string> ranges;
    std::uint16_t expected_channels;  // 0: an error is expected
    std::uint32_t expected_rate;
    const char* error;
};

class InputFormat : public testing::TestWithParam<InputFormatCase> {};

TEST_P(InputFormat, PrefersStereoThenTheNearestRate) {
    const auto& c = GetParam();
    MemoryDeviceSpec spec = input_device("In");
    spec.input_configs = c.ranges;
    MemoryHost host({spec});
    auto device = std::move(host.devices()->front());

    const auto config = choose_input_config(*device, c.native);
    if (c.expected_channels == 0) {
        ASSERT_FALSE(config.has_value());
        EXPECT_EQ(config.error(), c.error);
        return;
    }
    ASSERT_TRUE(config.has_value()) << config.error();
    EXPECT_EQ(config->channels, c.expected_channels);
    EXPECT_EQ(config->sample_rate, c.expected_rate);
    EXPECT_EQ(config->buffer_frames, std::optional<std::uint32_t>(1024));
}

// Channel count outranks rate: stereo at 44000 beats an exact mono 48000, a six-channel range
// opens two, and mono is used when it is the only range. Equal keys keep range order, a native
// rate outside the range falls back to 44100, and i16-only devices get the f32 error.
INSTANTIATE_TEST_SUITE_P(
    Ranges, InputFormat,
    testing::Values(
        InputFormatCase{"stereo_before_nearer_mono", 48000, Ranges{range(1, 48000, 48000), range(2, 44000, 44000)}, 2,
                        44000, ""},
        InputFormatCase{"equal_keys_keep_layer_order", 48000,
                        Ranges{range(2, 32000, 32000), range(2, 64000, 64000)}, 2, 32000, ""},
        InputFormatCase{"six_channels_open_two", 48000, Ranges{range(6, 8000, 96000)}, 2, 48000, ""},
        InputFormatCase{"mono_is_usable", 48000, Ranges{range(1, 8000, 96000)}, 1, 48000, ""},
        InputFormatCase{"fallback_44100", 22050, Ranges{range(2, 32000, 48000)}, 2, 44100, ""},
        InputFormatCase{"no_f32", 48000, Ranges{range(2, 8000, 96000, SampleFormat::I16)}, 0, 0,
                        "No compatible f32 input config"},
        InputFormatCase{"ranges_unreadable", 48000, std::unexpected("Device invalidated"), 0, 0,
                        "Device invalidated"}),
    [](const auto& info) { return std::string(info.param.label); });

// The output's default is unreadable, so native is taken as 48000 while the stream opens at 44100,
// the only rate offered. The input aims at that 48000, which its wide range holds, not at the
// 44100 stream rate.
TEST(InputFormatAim, FollowsTheOutputDevicesOwnRateNotTheOutputStreamRate) {
    MemoryDeviceSpec out = output_device("Out");
    out.default_output_config = std::unexpected("unreadable");
    out.output_configs = Ranges{range(2, 44100, 44100)};
    MemoryDeviceSpec in = input_device("In");
    in.input_configs = Ranges{range(2, 8000, 96000)};
    MemoryHost host({out, in});
    auto devices = std::move(*host.devices());

    const auto output = choose_output_config(*devices[0]);
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->out_sr, 44100u);
    const auto input = choose_input_config(*devices[1], output->native);
    ASSERT_TRUE(input.has_value());
    EXPECT_EQ(input->sample_rate, 48000u);
}

}  // namespace
}  // namespace orvane
