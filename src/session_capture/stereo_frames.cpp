/*
 * Converts captured PCM frames in several integer and float encodings into interleaved stereo
 * floats. decode_sample turns one sample into a float, scaling integers by their full range.
 * append_stereo_frames works out the frame size from bytes_per_sample and the channel count, finds
 * the left and right channels by byte offset, and decodes two samples per whole frame.
 */
#include "session_capture/stereo_frames.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace orvane {
namespace {

// The memcpy loads read bytes in native order, so the little-endian encodings come out right only
// on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "samples are read as little-endian");

template <class T>
T load(const std::byte* bytes) {
    // memcpy instead of a pointer cast, because a sample inside a byte span has no alignment
    // guarantee for T.
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The low 24 bits of a word as a signed number.
std::int32_t sign_extend_24(std::uint32_t word) {
    // Moving bit 23 to the sign bit and shifting back copies it into the top byte: 0xFFFFFF gives
    // -1 and 0x800000 gives -8388608.
    return static_cast<std::int32_t>(word << 8) >> 8;
}

constexpr float kScale16 = 1.0f / 32768.0f;
constexpr float kScale24 = 1.0f / 8388608.0f;
constexpr double kScale32 = 1.0 / 2147483648.0;

}  // namespace

float decode_sample(const std::byte* sample, SampleEncoding encoding) {
    switch (encoding) {
    case SampleEncoding::float32le: return load<float>(sample);
    case SampleEncoding::s16le: return static_cast<float>(load<std::int16_t>(sample)) * kScale16;
    case SampleEncoding::s32le:
        // The int32 converts exactly to double and is scaled there, so the result is rounded to
        // float only once, at the end.
        return static_cast<float>(static_cast<double>(load<std::int32_t>(sample)) * kScale32);
    case SampleEncoding::s24le: {
        // Three packed bytes, least significant first: 00 00 80 gives 0x800000, which decodes to
        // -1.0.
        const auto word = std::to_integer<std::uint32_t>(sample[0]) |
                          std::to_integer<std::uint32_t>(sample[1]) << 8 |
                          std::to_integer<std::uint32_t>(sample[2]) << 16;
        return static_cast<float>(sign_extend_24(word)) * kScale24;
    }
    case SampleEncoding::s24_32le:
        // The 24 bits sit in a 4-byte container; sign_extend_24's shift drops the top byte.
        return static_cast<float>(sign_extend_24(load<std::uint32_t>(sample))) * kScale24;
    }
    // Reached only for an encoding value that no case names, and gives silence.
    return 0.0f;
}

void append_stereo_frames(std::span<const std::byte> frames, const StreamFormat& format,
                          std::vector<float>& out) {
    // Zero channels would make frame_bytes zero and the division below undefined; out stays
    // unchanged.
    if (format.channels == 0) return;
    const std::size_t sample_bytes = bytes_per_sample(format.encoding);
    const std::size_t frame_bytes = sample_bytes * format.channels;
    // Integer division drops a part frame: with float32 stereo, frame_bytes is 8, so 20 bytes give
    // 2 frames and 4 bytes are ignored.
    const std::size_t count = frames.size() / frame_bytes;
    // An out-of-range left falls back to channel 0, and an out-of-range right reuses left; a mono
    // stream with right 1 therefore gives left twice.
    const std::size_t left_offset = format.left < format.channels ? format.left * sample_bytes : 0;
    const std::size_t right_offset =
        format.right < format.channels ? format.right * sample_bytes : left_offset;
    out.reserve(out.size() + 2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::byte* frame = frames.data() + i * frame_bytes;
        out.push_back(decode_sample(frame + left_offset, format.encoding));
        out.push_back(decode_sample(frame + right_offset, format.encoding));
    }
}

}  // namespace orvane
