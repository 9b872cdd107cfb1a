/*
 * Picks the output and input stream configurations from the ranges the device layer reports. Each
 * chooser keeps the F32 ranges with enough channels and stable-sorts them by distance from the
 * wanted rate. The input side also sorts stereo first. It then takes the front range and chooses a
 * rate inside it. The input is aimed at the output device's native rate, so that both streams aim
 * at one rate.
 */
#include "audio/stream_format.h"

#include <algorithm>

namespace orvane {

using platform::audio::SampleFormat;
using platform::audio::StreamConfig;

namespace {

std::vector<SupportedConfigRange> collect_f32(std::span<const SupportedConfigRange> ranges,
                                              std::uint16_t min_channels) {
    // Kept ranges stay in the layer's order; an empty result is how the callers detect that
    // nothing is usable.
    std::vector<SupportedConfigRange> kept;
    for (const auto& range : ranges)
        if (range.channels >= min_channels && range.format == SampleFormat::F32) kept.push_back(range);
    return kept;
}

// The first range by `key`; equal keys keep the layer's order.
template <typename Key>
const SupportedConfigRange& first_by(std::vector<SupportedConfigRange>& ranges, Key key) {
    // The stable sort keeps the layer's order among equal keys, so the first listed of equally
    // close ranges wins. front() needs a non-empty vector, which both callers check first.
    std::ranges::stable_sort(ranges, {}, key);
    return ranges.front();
}

}  // namespace

std::vector<SupportedConfigRange> collect_stereo_f32_output_configs(std::span<const SupportedConfigRange> ranges) {
    return collect_f32(ranges, 2);
}

std::vector<SupportedConfigRange> collect_f32_input_configs(std::span<const SupportedConfigRange> ranges) {
    return collect_f32(ranges, 1);
}

std::uint32_t rate_distance(const SupportedConfigRange& range, std::uint32_t wanted) {
    // Example with a range of 44,100 to 48,000: wanted 22,050 gives 22,050, wanted 96,000 gives
    // 48,000, and any rate inside gives 0.
    if (wanted < range.min_rate) return range.min_rate - wanted;
    if (wanted > range.max_rate) return wanted - range.max_rate;
    return 0;
}

std::uint32_t output_config_sort_key(const SupportedConfigRange& range, std::uint32_t native) {
    return rate_distance(range, native);
}

std::pair<bool, std::uint32_t> input_config_sort_key(const SupportedConfigRange& range, std::uint32_t native) {
    // false sorts before true, so a stereo range 1,000 Hz off still beats a mono range that holds
    // the rate exactly.
    return {range.channels < 2, rate_distance(range, native)};
}

std::uint32_t choose_stream_rate(const SupportedConfigRange& range, std::uint32_t wanted) {
    const auto holds = [&](std::uint32_t rate) { return range.min_rate <= rate && rate <= range.max_rate; };
    if (holds(wanted)) return wanted;
    if (holds(kFallbackStreamRate)) return kFallbackStreamRate;
    // Example: a range of 8,000 to 32,000 with 48,000 wanted holds neither 48,000 nor 44,100, so
    // it gives 32,000.
    return range.max_rate;
}

std::expected<OutputFormatChoice, std::string> choose_output_config(const platform::audio::Device& device) {
    OutputFormatChoice choice;
    // When the default config cannot be read, native keeps its 48,000 default.
    if (const auto own = device.default_output_config()) choice.native = own->sample_rate;
    const auto ranges = device.supported_output_configs();
    if (!ranges) return std::unexpected(ranges.error());
    auto usable = collect_stereo_f32_output_configs(*ranges);
    if (usable.empty()) return std::unexpected("No compatible stereo f32 output config");
    const auto& range = first_by(usable, [&](const auto& r) { return output_config_sort_key(r, choice.native); });
    // out_sr can differ from native. Example: native 96,000 with a best range of 44,100 to 48,000
    // gives 44,100, not the range's maximum.
    choice.out_sr = choose_stream_rate(range, choice.native);
    choice.config = StreamConfig{2, choice.out_sr, std::nullopt};
    return choice;
}

std::expected<StreamConfig, std::string> choose_input_config(const platform::audio::Device& device,
                                                             std::uint32_t native) {
    const auto ranges = device.supported_input_configs();
    if (!ranges) return std::unexpected(ranges.error());
    auto usable = collect_f32_input_configs(*ranges);
    if (usable.empty()) return std::unexpected("No compatible f32 input config");
    const auto& range = first_by(usable, [&](const auto& r) { return input_config_sort_key(r, native); });
    // Channels are capped at 2, so a range with more channels opens as stereo; mono stays mono.
    return StreamConfig{std::min<std::uint16_t>(range.channels, 2), choose_stream_rate(range, native),
                        kInputBlockFrames};
}

}  // namespace orvane
