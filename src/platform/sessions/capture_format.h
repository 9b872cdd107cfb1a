#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane {

// The sample layouts that a capture stream may deliver and this program can read. All are
// little-endian; s24le is packed in three bytes, s24_32le sits in the low 24 bits of four.
enum class SampleEncoding { float32le, s16le, s32le, s24le, s24_32le };

// The bytes of one sample of an encoding.
constexpr std::size_t bytes_per_sample(SampleEncoding encoding) {
    switch (encoding) {
    case SampleEncoding::s16le: return 2;
    case SampleEncoding::s24le: return 3;
    case SampleEncoding::float32le:
    case SampleEncoding::s32le:
    case SampleEncoding::s24_32le: return 4;
    }
    return 4;
}

// What one capture stream delivers, as the server reports it once the stream records, and
// where its front left and front right sit in a frame. A right position outside the frame
// reads the left channel (a mono stream); a left one outside it reads the first channel.
struct StreamFormat {
    std::uint32_t rate = 0;
    std::uint8_t channels = 0;
    SampleEncoding encoding = SampleEncoding::float32le;
    std::uint8_t left = 0;
    std::uint8_t right = 1;
};

// The format in which the streams of one capture are mixed: the default sink's rate and
// channel count. Every stream records the sink's own channels in the sink's own order, so that
// nothing is remixed on the way; front left and front right are taken from them by position.
struct MixSpec {
    std::uint32_t rate = 0;
    std::uint8_t channels = 0;
};

}  // namespace orvane
