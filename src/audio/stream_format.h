#pragma once

// Choosing the stream configurations of a start: 32-bit float, stereo where the device
// allows it, both sides at the output device's own rate (`native`).

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio/audio_device_layer.h"

namespace orvane {

// `native` when the output device's default configuration cannot be read.
inline constexpr std::uint32_t kFallbackNativeRate = 48000;
// The second choice of rate when a range does not contain the wanted one.
inline constexpr std::uint32_t kFallbackStreamRate = 44100;
// Every input block has this many frames.
inline constexpr std::uint32_t kInputBlockFrames = 1024;

using platform::audio::SupportedConfigRange;

// The ranges with two or more channels in F32, in their order.
std::vector<SupportedConfigRange> collect_stereo_f32_output_configs(std::span<const SupportedConfigRange> ranges);
// The ranges with one or more channels in F32, in their order.
std::vector<SupportedConfigRange> collect_f32_input_configs(std::span<const SupportedConfigRange> ranges);

// 0 inside the range (both ends inclusive), else how far `wanted` lies below or above it.
std::uint32_t rate_distance(const SupportedConfigRange& range, std::uint32_t wanted);
std::uint32_t output_config_sort_key(const SupportedConfigRange& range, std::uint32_t native);
// (fewer than two channels, rate distance): stereo ranges sort first.
std::pair<bool, std::uint32_t> input_config_sort_key(const SupportedConfigRange& range, std::uint32_t native);
// `wanted` when the range holds it, else 44100 when the range holds that, else its maximum.
std::uint32_t choose_stream_rate(const SupportedConfigRange& range, std::uint32_t wanted);

struct OutputFormatChoice {
    std::uint32_t native = kFallbackNativeRate;  // the output device's own rate
    std::uint32_t out_sr = kFallbackNativeRate;  // the output stream's rate
    platform::audio::StreamConfig config;        // 2 channels, out_sr, the layer's block size
};

// Errors: the layer's text when the ranges cannot be read, "No compatible stereo f32 output
// config".
std::expected<OutputFormatChoice, std::string> choose_output_config(const platform::audio::Device& device);

// Aims at `native`, the output device's own rate. Gives 1 or 2 channels and blocks of
// kInputBlockFrames. Errors: the layer's text, "No compatible f32 input config".
std::expected<platform::audio::StreamConfig, std::string> choose_input_config(const platform::audio::Device& device,
                                                                              std::uint32_t native);

}  // namespace orvane
