// Which server sample formats the capture reads, decided by the format itself, not its size.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/sessions/pulse_monitor_capture.h"

namespace orvane {
namespace {

TEST(SampleEncoding, FourByteFormatsAreToldApart) {
    // A four-byte sample is a float, a 32-bit integer or a 24-bit one in 32 bits: reading
    // them all as floats gives noise or silence.
    EXPECT_EQ(sample_encoding_of(PA_SAMPLE_FLOAT32LE), SampleEncoding::float32le);
    EXPECT_EQ(sample_encoding_of(PA_SAMPLE_S32LE), SampleEncoding::s32le);
    EXPECT_EQ(sample_encoding_of(PA_SAMPLE_S24_32LE), SampleEncoding::s24_32le);
    EXPECT_EQ(sample_encoding_of(PA_SAMPLE_S24LE), SampleEncoding::s24le);
    EXPECT_EQ(sample_encoding_of(PA_SAMPLE_S16LE), SampleEncoding::s16le);
}

TEST(SampleEncoding, OtherFormatsAreRefusedWithTheirName) {
    for (const pa_sample_format_t format : {PA_SAMPLE_ULAW, PA_SAMPLE_ALAW, PA_SAMPLE_U8,
                                            PA_SAMPLE_S16BE, PA_SAMPLE_FLOAT32BE, PA_SAMPLE_S24BE}) {
        const auto encoding = sample_encoding_of(format);
        ASSERT_FALSE(encoding.has_value()) << pa_sample_format_to_string(format);
        EXPECT_EQ(encoding.error(), std::string("the sound server delivers samples as '") +
                                        pa_sample_format_to_string(format) +
                                        "', which this program cannot read");
    }
    EXPECT_THAT(sample_encoding_of(PA_SAMPLE_INVALID).error(), testing::HasSubstr("'invalid'"));
}

}  // namespace
}  // namespace orvane
