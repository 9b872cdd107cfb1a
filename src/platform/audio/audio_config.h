#pragma once

// Plain values of the audio device layer: sample formats, the configurations a device
// supports, and the configuration a stream is built with.

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane::platform::audio {

enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// "I8", "I16", ... "F64".
std::string_view sample_format_name(SampleFormat format);

enum class Direction { Input, Output };

struct BufferSizeRange {
    std::uint32_t min_frames = 0;
    std::uint32_t max_frames = 0;
};

// One range of configurations a device accepts for one direction.
struct SupportedConfigRange {
    std::uint16_t channels = 0;
    std::uint32_t min_rate = 0;  // Hz, inclusive
    std::uint32_t max_rate = 0;  // Hz, inclusive
    std::optional<BufferSizeRange> buffer_size;  // none when the device reports none
    SampleFormat format = SampleFormat::F32;
};

// A device's own configuration (what it runs at when nobody asks for anything else).
struct DeviceConfig {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    SampleFormat format = SampleFormat::F32;
};

// What a stream is built with. Samples are always 32-bit floats, interleaved.
// `buffer_frames` is the fixed number of frames every data callback gets; none means the
// layer's default block size (see default_block_frames).
struct StreamConfig {
    std::uint16_t channels = 2;
    std::uint32_t sample_rate = 48000;
    std::optional<std::uint32_t> buffer_frames;
};

// The layer's default block: 10 ms of frames at `sample_rate` (480 at 48 kHz), at least 1.
std::uint32_t default_block_frames(std::uint32_t sample_rate);

// The block size a stream built with `config` delivers.
std::uint32_t block_frames_of(const StreamConfig& config);

}  // namespace orvane::platform::audio
