/*
 * Gives printable names for sample formats and works out a stream's block size, falling back to 10
 * ms of frames when no buffer size is set.
 */
#include "platform/audio/audio_config.h"

#include <algorithm>

namespace orvane::platform::audio {

std::string_view sample_format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::I8: return "I8";
        case SampleFormat::I16: return "I16";
        case SampleFormat::I32: return "I32";
        case SampleFormat::I64: return "I64";
        case SampleFormat::U8: return "U8";
        case SampleFormat::U16: return "U16";
        case SampleFormat::U32: return "U32";
        case SampleFormat::U64: return "U64";
        case SampleFormat::F32: return "F32";
        case SampleFormat::F64: return "F64";
    }
    // Reached only for a value outside the listed enumerators.
    return "F32";
}

std::uint32_t default_block_frames(std::uint32_t sample_rate) {
    // Integer division: 48000 gives 480 and 44100 gives 441. Rates below 100 would give 0, so the
    // result is raised to 1.
    return std::max<std::uint32_t>(1, sample_rate / 100);
}

std::uint32_t block_frames_of(const StreamConfig& config) {
    // A buffer_frames of 0 is treated like an unset one.
    if (config.buffer_frames && *config.buffer_frames > 0) return *config.buffer_frames;
    return default_block_frames(config.sample_rate);
}

}  // namespace orvane::platform::audio
