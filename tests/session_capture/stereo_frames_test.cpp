// Capture fragments of every readable encoding and layout into interleaved stereo floats.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "session_capture/stereo_frames.h"

namespace orvane {
namespace {

using testing::ElementsAre;
using testing::FloatEq;

std::vector<std::byte> bytes(std::initializer_list<unsigned> values) {
    std::vector<std::byte> out;
    for (unsigned v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

struct SampleCase {
    std::string name;
    SampleEncoding encoding;
    std::vector<std::byte> sample;
    float value;
};

class DecodeSample : public testing::TestWithParam<SampleCase> {};

TEST_P(DecodeSample, ScalesByTheFullRangeOfItsFormat) {
    EXPECT_FLOAT_EQ(decode_sample(GetParam().sample.data(), GetParam().encoding), GetParam().value);
}

float float_bits(float value, std::vector<std::byte>& out) {
    out.resize(4);
    std::memcpy(out.data(), &value, 4);
    return value;
}

std::vector<SampleCase> sample_cases() {
    std::vector<std::byte> quarter;
    float_bits(-0.25f, quarter);
    return {
        {"float", SampleEncoding::float32le, quarter, -0.25f},
        {"s16_half", SampleEncoding::s16le, bytes({0x00, 0x40}), 0.5f},
        {"s16_min", SampleEncoding::s16le, bytes({0x00, 0x80}), -1.0f},
        {"s32_half", SampleEncoding::s32le, bytes({0x00, 0x00, 0x00, 0x40}), 0.5f},
        {"s32_min", SampleEncoding::s32le, bytes({0x00, 0x00, 0x00, 0x80}), -1.0f},
        // The same four bytes as a float would be a tiny number, 2.0, or a NaN.
        {"s32_quarter", SampleEncoding::s32le, bytes({0x00, 0x00, 0x00, 0x20}), 0.25f},
        {"s24_half", SampleEncoding::s24le, bytes({0x00, 0x00, 0x40}), 0.5f},
        {"s24_min", SampleEncoding::s24le, bytes({0x00, 0x00, 0x80}), -1.0f},
        {"s24_small_negative", SampleEncoding::s24le, bytes({0xFF, 0xFF, 0xFF}), -1.0f / 8388608.0f},
        {"s24_32_half", SampleEncoding::s24_32le, bytes({0x00, 0x00, 0x40, 0x00}), 0.5f},
        // The top byte of a 24-in-32 sample is padding, whatever it holds.
        {"s24_32_padding_ignored", SampleEncoding::s24_32le, bytes({0x00, 0x00, 0xC0, 0x7F}), -0.5f},
    };
}

INSTANTIATE_TEST_SUITE_P(Encodings, DecodeSample, testing::ValuesIn(sample_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(AppendStereoFrames, MonoIsCopiedToBothSides) {
    const auto data = bytes({0x00, 0x40, 0x00, 0xC0});  // s16: 0.5, -0.5
    std::vector<float> out;
    append_stereo_frames(data, {48000, 1, SampleEncoding::s16le}, out);
    EXPECT_THAT(out, ElementsAre(FloatEq(0.5f), FloatEq(0.5f), FloatEq(-0.5f), FloatEq(-0.5f)));
}

TEST(AppendStereoFrames, SixChannelsGiveTheirFirstTwo) {
    // Packed 24-bit frames: channel c of frame f holds (f * 6 + c + 1) / 16 of full scale.
    std::vector<std::byte> data;
    for (int f = 0; f < 2; ++f)
        for (int c = 0; c < 6; ++c) {
            const std::int32_t value = (f * 6 + c + 1) * (8388608 / 16);
            for (int b = 0; b < 3; ++b) data.push_back(static_cast<std::byte>(value >> (8 * b)));
        }
    std::vector<float> out{9.0f};  // appended behind what is there
    append_stereo_frames(data, {48000, 6, SampleEncoding::s24le}, out);
    EXPECT_THAT(out, ElementsAre(FloatEq(9.0f), FloatEq(1 / 16.0f), FloatEq(2 / 16.0f),
                                 FloatEq(7 / 16.0f), FloatEq(8 / 16.0f)));
}

TEST(AppendStereoFrames, TakesLeftAndRightFromTheirPositions) {
    // Four float channels in the order left, centre, right, rear: 0.1, 0.2, 0.3, 0.4.
    std::vector<std::byte> data;
    std::vector<std::byte> sample;
    for (const float value : {0.1f, 0.2f, 0.3f, 0.4f}) {
        float_bits(value, sample);
        data.insert(data.end(), sample.begin(), sample.end());
    }
    struct Case {
        std::uint8_t left, right;
        float left_value, right_value;
    };
    for (const Case& c : {Case{0, 2, 0.1f, 0.3f}, Case{3, 1, 0.4f, 0.2f},
                          Case{2, 9, 0.3f, 0.3f},   // no right in the frame: left again
                          Case{9, 2, 0.1f, 0.3f}}) {  // no left in the frame: the first channel
        std::vector<float> out;
        append_stereo_frames(data, {48000, 4, SampleEncoding::float32le, c.left, c.right}, out);
        EXPECT_THAT(out, ElementsAre(FloatEq(c.left_value), FloatEq(c.right_value)))
            << int(c.left) << ", " << int(c.right);
    }
}

TEST(AppendStereoFrames, APartFrameAtTheEndIsLeftOut) {
    const auto data = bytes({0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00});
    std::vector<float> out;
    append_stereo_frames(data, {48000, 2, SampleEncoding::s32le}, out);
    EXPECT_THAT(out, ElementsAre(FloatEq(0.5f), FloatEq(-0.5f)));
}

}  // namespace
}  // namespace orvane
