/*
 * Checks Resampler from the outside: accuracy and timing of converted tones, frame counts against
 * the rate ratio, stopband rejection, passband flatness, equal and extreme rates, and the contract
 * of its calls. Streams go through process() one chunk_frames chunk at a time and end with
 * finish(). finish() and reset() must return the converter to a fresh start, and refused calls
 * must leave its state as it was.
 */
#include "platform/resampler/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "resampler_signals.h"

namespace orvane {
namespace {

using test::noise;
using test::Stereo;

struct RatePair {
    std::uint32_t input;
    std::uint32_t output;
};

// EXPECT is used here because gtest's ASSERT works only in functions returning void; a failure
// still prints create()'s error.
Resampler make(std::uint32_t input_rate, std::uint32_t output_rate) {
    auto resampler = Resampler::create(input_rate, output_rate);
    EXPECT_TRUE(resampler.has_value()) << resampler.error();
    return std::move(*resampler);
}

// Frames a stream of `frames` input frames gives in all: ceil(frames * output / input).
std::uint64_t frames_for(std::uint64_t frames, RatePair rates) {
    // This is the integer ceiling. For example, 44100 frames at 44100 -> 48000 give (44100 * 48000
    // + 44099) / 44100 = 48000.
    return (frames * rates.output + rates.input - 1) / rates.input;
}

TEST(ResamplerTest, SineFrom44100To48000KeepsFrequencyAndAmplitude) {
    for (const double hz : {440.0, 1000.0, 9000.0, 17000.0}) {
        Resampler resampler = make(44100, 48000);
        const std::vector<float> tone = test::sine(hz, 44100, 44100, 0.5);
        const Stereo out = test::convert_stream(resampler, tone, tone);
        const test::ToneFit fit = test::fit_tone(test::settled(out.left), hz, 48000);
        EXPECT_NEAR(fit.amplitude, 0.5, 0.5e-4) << hz << " Hz";
        // A tone of any other frequency would leave most of its power unexplained.
        EXPECT_LT(fit.residual, 1e-5) << hz << " Hz";
    }
}

TEST(ResamplerTest, OutputIsAlignedWithTheInputInTime) {
    // Output frame j is the input at time j / 48000: no delay.
    Resampler resampler = make(44100, 48000);
    const std::vector<float> tone = test::sine(1000.0, 44100, 44100, 0.5);
    const Stereo out = test::convert_stream(resampler, tone, tone);
    const std::vector<float> expected = test::sine(1000.0, 48000, out.left.size(), 0.5);
    // The first and last 1000 frames are skipped, where the filter reads before the start or after
    // the end of the stream.
    for (std::size_t j = 1000; j < out.left.size() - 1000; ++j) {
        ASSERT_NEAR(out.left[j], expected[j], 1e-4) << "frame " << j;
    }
}

TEST(ResamplerTest, FrameCountsFollowTheRatioOverManyChunks) {
    // The pairs cover conversion up and down, ratios of 24 both ways, an output rate one hertz off
    // 48000, and equal rates.
    const RatePair pairs[] = {{44100, 48000}, {48000, 44100}, {44100, 96000}, {8000, 192000},
                              {192000, 8000}, {44100, 48001}, {48000, 48000}};
    for (const RatePair rates : pairs) {
        Resampler resampler = make(rates.input, rates.output);
        const std::vector<float> silence(Resampler::chunk_frames);
        std::vector<float> out_left(resampler.max_output_frames());
        std::vector<float> out_right(resampler.max_output_frames());
        constexpr std::uint64_t chunks = 500;
        std::uint64_t total = 0;
        for (std::uint64_t c = 0; c < chunks; ++c) {
            const auto frames = resampler.process(silence, silence, out_left, out_right);
            ASSERT_TRUE(frames.has_value()) << frames.error();
            total += *frames;
            // Everything up to lookahead_frames before the chunk's end has come out.
            const std::uint64_t input = (c + 1) * Resampler::chunk_frames - Resampler::lookahead_frames;
            ASSERT_EQ(total, frames_for(input, rates)) << rates.input << " -> " << rates.output;
        }
        const std::vector<float> tail(300);
        // finish() must also give out the held-back frames along with the 300-frame tail.
        const auto frames = resampler.finish(tail, tail, out_left, out_right);
        ASSERT_TRUE(frames.has_value()) << frames.error();
        total += *frames;
        // The total must be within one frame of the exact ratio for 500 chunks plus the tail,
        // which the ceiling count satisfies.
        const double exact = static_cast<double>(chunks * Resampler::chunk_frames + 300) * rates.output / rates.input;
        EXPECT_LT(std::abs(static_cast<double>(total) - exact), 1.0) << rates.input << " -> " << rates.output;
    }
}

TEST(ResamplerTest, RejectsATone23KHzAboveTheNewNyquistWhenDownsampling) {
    // 23 kHz lies above 22050 Hz, the Nyquist frequency of a 44.1 kHz output, so all that comes
    // out is aliasing and must be over 120 dB down. 30 kHz does the same from 96 kHz.
    EXPECT_GT(test::stopband_rejection_db(48000, 44100, 23000.0), 120.0);
    EXPECT_GT(test::stopband_rejection_db(96000, 44100, 30000.0), 120.0);
}

TEST(ResamplerTest, PassBandIsFlatUpTo18KHz) {
    // Gain from 20 Hz to 18 kHz may vary by less than 0.001 dB, both up and down between 44.1 and
    // 48 kHz.
    EXPECT_LT(test::passband_ripple_db(44100, 48000, 18000.0), 0.001);
    EXPECT_LT(test::passband_ripple_db(48000, 44100, 18000.0), 0.001);
    // Rates whose phases do not repeat soon take the interpolating path.
    EXPECT_LT(test::passband_ripple_db(44100, 48001, 18000.0), 0.001);
}

TEST(ResamplerTest, EqualRatesPassTheSignalThroughUnshifted) {
    Resampler resampler = make(48000, 48000);
    const std::vector<float> tone = test::sine(1000.0, 48000, 20000, 0.5);
    const Stereo out = test::convert_stream(resampler, tone, tone);
    ASSERT_EQ(out.left.size(), tone.size());
    // 200 frames at each end are left out, where the filter reaches past the signal.
    for (std::size_t j = 200; j < tone.size() - 200; ++j) {
        ASSERT_NEAR(out.left[j], tone[j], 1e-5) << "frame " << j;
    }
}

TEST(ResamplerTest, ExtremeRatiosStayFiniteAndBoundedAndPassConstants) {
    const RatePair pairs[] = {{8000, 192000}, {192000, 8000}, {44100, 192000}, {192000, 44100}};
    for (const RatePair rates : pairs) {
        Resampler resampler = make(rates.input, rates.output);
        // Full-scale noise, then a constant of 0.5.
        std::vector<float> left = noise(20 * Resampler::chunk_frames, 1);
        // Left checks that full-scale noise stays finite and under 2.0 in magnitude at every
        // frame; right checks that a constant comes out at its own level.
        std::vector<float> right(left.size(), 0.5f);
        const Stereo out = test::convert_stream(resampler, left, right);
        ASSERT_EQ(out.left.size(), frames_for(left.size(), rates));
        for (std::size_t j = 0; j < out.left.size(); ++j) {
            ASSERT_TRUE(std::isfinite(out.left[j]) && std::isfinite(out.right[j]));
            ASSERT_LT(std::abs(out.left[j]), 2.0f) << rates.input << " -> " << rates.output;
        }
        const std::size_t middle = out.right.size() / 2;
        EXPECT_NEAR(out.right[middle], 0.5f, 1e-4) << rates.input << " -> " << rates.output;
    }
}

TEST(ResamplerTest, FinishConvertsAPartialLastChunkLikeTheSameInputFollowedBySilence) {
    const RatePair rates{44100, 48000};
    // The signal is three full chunks and a partial one of 300 frames, so finish() gets input that
    // is not a whole chunk.
    const std::vector<float> signal = noise(3 * Resampler::chunk_frames + 300, 2);
    Resampler finishing = make(rates.input, rates.output);
    const Stereo finished = test::convert_stream(finishing, signal, signal);
    ASSERT_EQ(finished.left.size(), frames_for(signal.size(), rates));

    // The same signal padded with silence, through full chunks only.
    std::vector<float> padded = signal;
    // The padding adds two chunks past the signal's end, so process() alone, holding back
    // lookahead_frames, must have output at least as far as the finished stream, which ASSERT_GE
    // checks.
    padded.resize(5 * Resampler::chunk_frames, 0.0f);
    Resampler chunked = make(rates.input, rates.output);
    Stereo reference;
    std::vector<float> out(chunked.max_output_frames());
    for (std::size_t at = 0; at < padded.size(); at += Resampler::chunk_frames) {
        const std::span<const float> chunk(padded.data() + at, Resampler::chunk_frames);
        const auto frames = chunked.process(chunk, chunk, out, out);
        ASSERT_TRUE(frames.has_value());
        reference.left.insert(reference.left.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(*frames));
    }
    ASSERT_GE(reference.left.size(), finished.left.size());
    for (std::size_t j = 0; j < finished.left.size(); ++j) {
        // Agreement to 1e-6 shows that finish() treats the rest of the last chunk as silence.
        ASSERT_NEAR(finished.left[j], reference.left[j], 1e-6) << "frame " << j;
    }

    // After finish the converter starts over: the same stream gives the same frames.
    const Stereo again = test::convert_stream(finishing, signal, signal);
    EXPECT_EQ(again.left, finished.left);
}

TEST(ResamplerTest, ResetForgetsAllPastInput) {
    const std::vector<float> chunk = noise(Resampler::chunk_frames, 3);
    Resampler fresh = make(44100, 48000);
    std::vector<float> expected(fresh.max_output_frames());
    const auto expected_frames = fresh.process(chunk, chunk, expected, expected);

    Resampler used = make(44100, 48000);
    const std::vector<float> earlier = noise(Resampler::chunk_frames, 4);
    std::vector<float> out(used.max_output_frames());
    // Two chunks of different noise fill the history that reset() must drop.
    ASSERT_TRUE(used.process(earlier, earlier, out, out).has_value());
    ASSERT_TRUE(used.process(earlier, earlier, out, out).has_value());
    used.reset();
    const auto frames = used.process(chunk, chunk, out, out);
    ASSERT_TRUE(frames.has_value());
    ASSERT_EQ(frames, expected_frames);
    // Only the returned frames are compared, since the rest of out still holds output from before
    // reset().
    out.resize(*frames);
    expected.resize(*frames);
    EXPECT_EQ(out, expected);
}

TEST(ResamplerTest, RefusesWrongBuffersAndKeepsItsState) {
    Resampler resampler = make(44100, 48000);
    const std::vector<float> chunk = noise(Resampler::chunk_frames, 5);
    const std::vector<float> short_chunk(1000);
    std::vector<float> out(resampler.max_output_frames());
    std::vector<float> short_out(100);

    // process() refuses a 1000-frame input, as it takes whole chunks only.
    EXPECT_FALSE(resampler.process(short_chunk, short_chunk, out, out).has_value());
    EXPECT_FALSE(resampler.process(chunk, chunk, short_out, out).has_value());
    // finish() refuses channels of different lengths, here a full chunk against 1000 frames, and
    // below one longer than chunk_frames.
    EXPECT_FALSE(resampler.finish(chunk, short_chunk, out, out).has_value());
    const std::vector<float> long_chunk(Resampler::chunk_frames + 1);
    EXPECT_FALSE(resampler.finish(long_chunk, long_chunk, out, out).has_value());

    // None of the refused calls moved the converter on.
    Resampler fresh = make(44100, 48000);
    std::vector<float> expected(fresh.max_output_frames());
    EXPECT_EQ(resampler.process(chunk, chunk, out, out), fresh.process(chunk, chunk, expected, expected));
    EXPECT_EQ(out, expected);
}

TEST(ResamplerTest, OutputBuffersOfTheSizeOfTheBoundAreNeverTooShort) {
    // An output of max_output_frames() takes every chunk; 2400 frames suffice up to 96 kHz.
    const RatePair pairs[] = {{44100, 48000}, {44100, 96000}, {8000, 192000}, {11025, 192000}};
    for (const RatePair rates : pairs) {
        Resampler resampler = make(rates.input, rates.output);
        const std::vector<float> chunk(Resampler::chunk_frames);
        std::vector<float> out(resampler.max_output_frames());
        // Fifty silent chunks are followed by a full-length finish(), the largest input it takes,
        // with every call writing into max_output_frames().
        for (int c = 0; c < 50; ++c) {
            ASSERT_TRUE(resampler.process(chunk, chunk, out, out).has_value());
        }
        const std::vector<float> last(Resampler::chunk_frames);
        ASSERT_TRUE(resampler.finish(last, last, out, out).has_value());
    }
    EXPECT_LE(make(44100, 96000).max_output_frames(), 2400u);
}

TEST(ResamplerTest, CreateRefusesRatesItCannotConvert) {
    // create() refuses zero on either side, an 800 kHz input, and a 300-fold upsampling from 1
    // kHz.
    const RatePair refused[] = {{0, 48000}, {44100, 0}, {800'000, 48000}, {1000, 300'000}};
    for (const RatePair rates : refused) {
        const auto resampler = Resampler::create(rates.input, rates.output);
        ASSERT_FALSE(resampler.has_value()) << rates.input << " -> " << rates.output;
        EXPECT_FALSE(resampler.error().empty());
    }
    // 3000 -> 768000, a 256-fold upsampling to 768 kHz, is accepted.
    EXPECT_TRUE(Resampler::create(3000, 768'000).has_value());
}

}  // namespace
}  // namespace orvane
