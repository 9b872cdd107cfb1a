/*
 * Tests AudioDecoder by setting its output against ffmpeg's own decode of the same files.
 * DecoderFixtures lists the files that ffmpeg builds for the AudioFixtures environment:
 * position-coded and chirp sources in many codecs, tone files, MP3s joined across a rate change
 * and damaged copies. Each test opens a file, drains it with decode_all and checks the stream info
 * and frame count. It also checks the samples against ffmpeg_samples or ffmpeg_frame_count, or
 * against the analytic chirp through chirp_lag. crossings_per_second stands in for pitch where the
 * rate changes part way.
 */
#include "platform/decoder/audio_decoder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

#include "playback/audio_fixtures.h"

namespace orvane {
namespace {

using testing::AudioFixtures;
using testing::chirp_left;
using testing::coded_frame;

// The rate of every position-coded and chirp fixture. The rate-change parts and the tone files
// state their own rates.
constexpr int rate = 44100;

class DecoderFixtures : public AudioFixtures {
  // Each make call hands ffmpeg the input and codec arguments for one file. The order matters:
  // cut_whole.m4a is copied from short.m4a, and the damaged copies are made from the long files,
  // so each source must be built before the file made from it.
  void make_files() override {
    const std::string coded = "-f lavfi -i " + testing::position_coded_source(rate, 2.0);
    const std::string chirp = "-f lavfi -i " + testing::chirp_source(rate, 2.0);
    make("s16.wav", coded + " -c:a pcm_s16le");
    make("s24.wav", coded + " -c:a pcm_s24le");
    make("s16.flac", coded + " -c:a flac -sample_fmt s16");
    // The EveryFormat case expects this file to report a bit depth of 24, even though it is
    // encoded from 32-bit samples.
    make("s24.flac", coded + " -c:a flac -sample_fmt s32");
    make("chirp.mp3", chirp + " -c:a libmp3lame -b:a 192k");
    make("chirp.aac", chirp + " -c:a aac -b:a 192k");
    make("chirp.m4a", chirp + " -c:a aac -b:a 192k");
    make("mono.wav", "-f lavfi -i " + testing::position_coded_source(rate, 0.5, 1) + " -c:a pcm_s16le");
    make("six.wav", "-f lavfi -i " + testing::position_coded_source(rate, 0.5, 6) + " -c:a pcm_s16le");
    make("u8.wav", chirp + " -c:a pcm_u8");
    make("s32.wav", chirp + " -c:a pcm_s32le");
    make("f32.wav", chirp + " -c:a pcm_f32le");
    make("f64.wav", chirp + " -c:a pcm_f64le");
    testing::make_tone_files();
    make("short.m4a", "-f lavfi -i " + testing::chirp_source(rate, 0.05) + " -c:a aac");
    // -itsoffset -0.05 shifts the timestamps back by the clip's whole 0.05 s length, and -c copy
    // keeps its packets unchanged. The edit-list test further down expects nothing at all to
    // decode from it.
    make("cut_whole.m4a", "-itsoffset -0.05 -i '" + path("short.m4a") + "' -c copy");
    const std::string long_chirp = "-f lavfi -i " + testing::chirp_source(rate, 4.0);
    make("long_aac.m4a", long_chirp + " -c:a aac -b:a 128k");
    make("long_alac.m4a", long_chirp + " -c:a alac");
    testing::make_damaged_copy("long_aac.m4a", "damaged_aac.m4a");
    testing::make_damaged_copy("long_alac.m4a", "damaged_alac.m4a");
    make_rate_change_files();
  }

  // Two MP3s joined end to end, as `cat a.mp3 b.mp3` joins them: 500 Hz at 44.1 kHz and
  // 1 kHz at 22.05 kHz, in either order.
  static void make_rate_change_files() {
    // -ac 2 makes both parts stereo, so only the rate and the tone differ where they meet.
    make("part44100.mp3", "-f lavfi -i sine=frequency=500:sample_rate=44100:duration=1 -ac 2 -c:a libmp3lame");
    make("part22050.mp3", "-f lavfi -i sine=frequency=1000:sample_rate=22050:duration=1 -ac 2 -c:a libmp3lame");
    join({"part44100.mp3", "part22050.mp3"}, "rate_drop.mp3");
    join({"part22050.mp3", "part44100.mp3"}, "rate_rise.mp3");
  }

  // Copies the raw bytes of each part in turn, rewriting no header. The joined file therefore
  // carries both parts' own rate headers, one after the other.
  static void join(const std::vector<std::string>& parts, const std::string& joined) {
    std::ofstream out(path(joined), std::ios::binary);
    for (const std::string& part : parts) out << std::ifstream(path(part), std::ios::binary).rdbuf();
  }
};

// gtest takes ownership of the environment. The variable exists only to make the registration
// happen during static initialisation.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new DecoderFixtures);

// Calls decode_next until it returns an empty block, which marks the end. An error is recorded as
// a test failure, and the samples gathered so far are still returned. The result is interleaved
// stereo: left at even indices, right at odd.
std::vector<float> decode_all(AudioDecoder& decoder) {
  std::vector<float> samples;
  for (;;) {
    auto block = decoder.decode_next();
    EXPECT_TRUE(block) << block.error();
    if (!block || block->empty()) return samples;
    samples.insert(samples.end(), block->begin(), block->end());
  }
}

// Has ffmpeg decode to raw stereo f32 on stdout and counts the bytes with wc. At 8 bytes per frame
// (2 channels × 4 bytes), 2 s at 44100 Hz gives 705600 bytes, which is 88200 frames. A failed pipe
// or unreadable output yields 0.
std::uint64_t ffmpeg_frame_count(const std::string& path) {
  const std::string command = "ffmpeg -nostdin -v quiet -i '" + path + "' -f f32le -ac 2 - | wc -c";
  FILE* pipe = popen(command.c_str(), "r");
  unsigned long long bytes = 0;
  if (pipe) {
    if (std::fscanf(pipe, "%llu", &bytes) != 1) bytes = 0;
    pclose(pipe);
  }
  return bytes / 8;
}

// The lag (in frames) at which decoded left samples best match the chirp from `frame` on.
std::int64_t chirp_lag(const std::vector<float>& samples, std::int64_t frame) {
  // Brute-force search: for each lag from -1500 to 1500, it sums the squared differences between
  // 2048 decoded left samples and the chirp shifted by that lag. The smallest sum wins, and a tie
  // keeps the earlier lag. Callers must supply at least 2048 frames.
  std::int64_t best_lag = 0;
  double best_error = 1e300;
  for (std::int64_t lag = -1500; lag <= 1500; ++lag) {
    double error = 0.0;
    for (std::int64_t i = 0; i < 2048; ++i) {
      const double d = samples[2 * i] - chirp_left(frame + i + lag, rate);
      error += d * d;
    }
    if (error < best_error) {
      best_error = error;
      best_lag = lag;
    }
  }
  return best_lag;
}

// bit_depth is nullopt for the lossy codecs. encoder_delay is the value that info() must report.
struct FormatCase {
  const char* file;
  const char* codec;
  std::optional<std::uint32_t> bit_depth;
  std::uint64_t encoder_delay;
};

class EveryFormat : public ::testing::TestWithParam<FormatCase> {};

// Frame counts must equal ffmpeg's, so the delay and end padding must be trimmed exactly as ffmpeg
// trims them.
TEST_P(EveryFormat, DescribesTheStreamAndDecodesAsManyFramesAsFfmpeg) {
  const FormatCase& c = GetParam();
  const std::string path = AudioFixtures::path(c.file);
  auto decoder = AudioDecoder::open(path);
  ASSERT_TRUE(decoder) << decoder.error();
  EXPECT_EQ(decoder->info().codec_name, c.codec);
  EXPECT_EQ(decoder->info().sample_rate, 44100u);
  EXPECT_EQ(decoder->info().channels, 2u);
  EXPECT_EQ(decoder->info().bit_depth, c.bit_depth);
  EXPECT_EQ(decoder->info().encoder_delay, c.encoder_delay);
  const auto samples = decode_all(*decoder);
  EXPECT_EQ(samples.size() / 2, ffmpeg_frame_count(path));
}

// gtest parameter names allow only letters, digits and underscores, so "s16.wav" becomes
// "s16_wav". The expected delays are 1105 for MP3 and 1024 for M4A. The ADTS file states no delay,
// so 0 is expected there.
INSTANTIATE_TEST_SUITE_P(Decoder, EveryFormat,
                         ::testing::Values(FormatCase{"s16.wav", "pcm_s16le", 16, 0},
                                           FormatCase{"s24.wav", "pcm_s24le", 24, 0},
                                           FormatCase{"s16.flac", "flac", 16, 0},
                                           FormatCase{"s24.flac", "flac", 24, 0},
                                           FormatCase{"chirp.mp3", "mp3", std::nullopt, 1105},
                                           FormatCase{"chirp.aac", "aac", std::nullopt, 0},
                                           FormatCase{"chirp.m4a", "aac", std::nullopt, 1024}),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// Every stored sample type, packed or planar, reaches the same floats as ffmpeg's conversion.
TEST(Decoder, EverySampleTypeConvertsLikeFfmpeg) {
  // Lossy files are included too: the conversion to float is compared with a tolerance of 1e-6,
  // not an exact match.
  for (const char* file : {"u8.wav", "s16.wav", "s24.wav", "s32.wav", "f32.wav", "f64.wav", "s16.flac", "s24.flac",
                           "chirp.mp3", "chirp.m4a"}) {
    SCOPED_TRACE(file);
    const std::string path = AudioFixtures::path(file);
    auto decoder = AudioDecoder::open(path);
    ASSERT_TRUE(decoder) << decoder.error();
    const auto ours = decode_all(*decoder);
    const auto theirs = AudioFixtures::ffmpeg_samples(file);
    ASSERT_EQ(ours.size(), theirs.size());
    ASSERT_GT(ours.size(), 0u);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      if (std::fabs(ours[i] - theirs[i]) > 1e-6f) ++differing;
    }
    EXPECT_EQ(differing, 0u);
  }
}

TEST(Decoder, AnMp3DecodedFromItsStartHasTheSourcesFramesWithTheDelayDroppedOnce) {
  auto decoder = AudioDecoder::open(AudioFixtures::path("chirp.mp3"));
  ASSERT_TRUE(decoder) << decoder.error();
  const auto samples = decode_all(*decoder);
  // 88200 frames is 2 s at 44100 Hz. If the output kept the 1105-frame delay, decoded frame i
  // would hold chirp frame i-1105, and the best lag would be -1105. Dropping the delay twice would
  // give +1105. Both fall inside chirp_lag's ±1500 range, so only exact trimming yields 0.
  EXPECT_EQ(samples.size() / 2, 88200u);
  EXPECT_EQ(chirp_lag(samples, 0), 0);
}

class EncoderDelay : public ::testing::TestWithParam<testing::ToneFile> {};

// The delay is dropped exactly, however many frames it spans, and the end padding too: the
// decoded audio is ffmpeg's, frame for frame, from the start and after a seek to frame 0.
TEST_P(EncoderDelay, IsDroppedAcrossFramesSoTheAudioIsFfmpegsFrameForFrame) {
  const testing::ToneFile& file = GetParam();
  const auto theirs = AudioFixtures::ffmpeg_samples(file.name);
  ASSERT_GT(theirs.size(), 0u);
  const std::int64_t their_onset = testing::tone_onset(theirs);
  // ffmpeg's own tone must start within 3 frames of where the file's parameters put it. This
  // checks the fixture before the decoder is judged against it.
  EXPECT_NEAR(their_onset, file.tone_at_secs * file.rate, 3);
  // The second pass checks that a seek to frame 0 trims the delay again, just as opening the file
  // does.
  for (const bool seek_to_start : {false, true}) {
    SCOPED_TRACE(seek_to_start ? "after a seek to frame 0" : "from the start");
    auto decoder = AudioDecoder::open(AudioFixtures::path(file.name));
    ASSERT_TRUE(decoder) << decoder.error();
    EXPECT_EQ(decoder->info().sample_rate, static_cast<std::uint32_t>(file.rate));
    if (seek_to_start) {
      ASSERT_TRUE(decoder->seek_to_frame(0));
    }
    const auto ours = decode_all(*decoder);
    ASSERT_EQ(ours.size() / 2, theirs.size() / 2);
    EXPECT_EQ(testing::tone_onset(ours), their_onset);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      if (std::fabs(ours[i] - theirs[i]) > 1e-5f) ++differing;
    }
    EXPECT_EQ(differing, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Decoder, EncoderDelay, ::testing::ValuesIn(testing::tone_files), [](const auto& info) {
  std::string name = info.param.name;
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
});

// A damaged packet costs only its own audio: decoding goes on after it, and what comes out is
// what ffmpeg makes of the same file.
TEST(Decoder, PacketsTheDecoderRefusesAreSkippedAndTheRestDecodesAsFfmpegDoes) {
  for (const char* file : {"damaged_aac.m4a", "damaged_alac.m4a"}) {
    SCOPED_TRACE(file);
    auto decoder = AudioDecoder::open(AudioFixtures::path(file));
    ASSERT_TRUE(decoder) << decoder.error();
    const auto ours = decode_all(*decoder);
    const auto theirs = AudioFixtures::ffmpeg_samples(file);
    // 2 × 3 × rate is 264600 samples, which is 3 s of stereo.
    ASSERT_GT(theirs.size(), 2u * 3 * rate);  // ffmpeg loses a fraction of a second of 4 s
    EXPECT_EQ(ours.size() / 2, theirs.size() / 2);
    // The last second, counted from the end, is ffmpeg's sample for sample.
    const std::size_t compared = std::min<std::size_t>({ours.size(), theirs.size(), 2u * rate});
    std::size_t differing = 0;
    for (std::size_t i = 1; i <= compared; ++i) {
      if (std::fabs(ours[ours.size() - i] - theirs[theirs.size() - i]) > 1e-5f) ++differing;
    }
    EXPECT_EQ(differing, 0u);
  }
}

// Zero crossings of the left channel per second, over `seconds` of frames from `first` on.
double crossings_per_second(const std::vector<float>& samples, std::size_t first, double seconds, int at_rate) {
  // A sine at f Hz crosses zero 2f times a second, so 500 Hz should give about 1000. Each left
  // sample is compared with the left sample of the frame before it, and the loop stops early at
  // the end of the samples.
  const auto frames = static_cast<std::size_t>(seconds * at_rate);
  std::size_t crossings = 0;
  for (std::size_t i = first + 1; i < first + frames && 2 * i < samples.size(); ++i) {
    if ((samples[2 * i - 2] < 0.0f) != (samples[2 * i] < 0.0f)) ++crossings;
  }
  return static_cast<double>(crossings) / seconds;
}

// Each part of a stream whose rate changes keeps its speed and pitch: every frame is brought
// to the track's rate (the rate the file states), as ffmpeg brings it there.
TEST(Decoder, AStreamWhoseRateChangesPartWayIsConvertedToTheTracksRateAsFfmpegDoes) {
  struct Case {
    const char* file;
    double first_hz;
    double second_hz;
  };
  for (const Case& c : {Case{"rate_drop.mp3", 500, 1000}, Case{"rate_rise.mp3", 1000, 500}}) {
    SCOPED_TRACE(c.file);
    auto decoder = AudioDecoder::open(AudioFixtures::path(c.file));
    ASSERT_TRUE(decoder) << decoder.error();
    // ffmpeg is asked to convert to this same rate, so both outputs are measured on one timeline.
    const int track_rate = static_cast<int>(decoder->info().sample_rate);
    const auto ours = decode_all(*decoder);
    const auto theirs = AudioFixtures::ffmpeg_samples(c.file, track_rate);
    const double their_frames = static_cast<double>(theirs.size() / 2);
    EXPECT_NEAR(static_cast<double>(ours.size() / 2), their_frames, 0.01 * their_frames);
    // About 2 s at the track rate means both parts were brought to one rate. A part left at its
    // own rate would make the total length wrong.
    EXPECT_NEAR(their_frames / track_rate, 2.0, 0.1);  // two parts of 1 s each
    // A quarter of a second well inside each part.
    const auto second_part = static_cast<std::size_t>(1.5 * track_rate);
    EXPECT_NEAR(crossings_per_second(theirs, track_rate / 4, 0.25, track_rate), 2 * c.first_hz, 0.03 * c.first_hz);
    EXPECT_NEAR(crossings_per_second(theirs, second_part, 0.25, track_rate), 2 * c.second_hz, 0.03 * c.second_hz);
    EXPECT_NEAR(crossings_per_second(ours, track_rate / 4, 0.25, track_rate), 2 * c.first_hz, 0.03 * c.first_hz);
    EXPECT_NEAR(crossings_per_second(ours, second_part, 0.25, track_rate), 2 * c.second_hz, 0.03 * c.second_hz);
  }
}

// The cut M4A is the case it is meant to be: its delay spans several 1024-frame frames.
TEST(Decoder, TheCutM4aStartsPastItsFirstFrames) {
  auto decoder = AudioDecoder::open(AudioFixtures::path("tone_cut.m4a"));
  ASSERT_TRUE(decoder) << decoder.error();
  // 3229 frames of delay span more than three 1024-frame AAC frames.
  EXPECT_EQ(decoder->info().encoder_delay, 1024u + 2205u);
}

// Shifted back by all its length, the file's edit list starts after its last sample: every
// frame is one the container leaves out.
TEST(Decoder, AnM4aWhoseEditListStartsAfterItsAudioDecodesToNothingAsFfmpegDoes) {
  EXPECT_TRUE(AudioFixtures::ffmpeg_samples("cut_whole.m4a").empty());
  auto decoder = AudioDecoder::open(AudioFixtures::path("cut_whole.m4a"));
  ASSERT_TRUE(decoder) << decoder.error();
  EXPECT_TRUE(decode_all(*decoder).empty());
}

TEST(Decoder, LosslessFilesSeekToTheExactFrame) {
  for (const char* file : {"s16.wav", "s24.wav", "s16.flac", "s24.flac"}) {
    // The frames include a pair on either side of 4608, one past the 32768 period of the position
    // code, and 88199, which leaves one frame. coded_frame repeats every 32768 frames, so 33333
    // reads as 565. The right channel is the left channel negated.
    for (std::uint64_t frame : {1u, 4607u, 4608u, 33333u, 88199u}) {
      auto decoder = AudioDecoder::open(AudioFixtures::path(file));
      ASSERT_TRUE(decoder) << decoder.error();
      ASSERT_TRUE(decoder->seek_to_frame(frame));
      const auto samples = decode_all(*decoder);
      ASSERT_EQ(samples.size() / 2, 88200 - frame) << file << " at " << frame;
      EXPECT_EQ(coded_frame(samples[0]), static_cast<std::int64_t>(frame % 32768)) << file << " at " << frame;
      EXPECT_EQ(samples[1], -samples[0]);
    }
  }
}

// A seek lands where decoding from the start would be at that frame. (An ADTS file does not
// state its encoder delay, so its own timeline starts 1024 frames before the source.)
TEST(Decoder, LossyFilesSeekWithinFourMilliseconds) {
  // rate / 250 is 176 frames, about 4 ms. Comparing with the lag found from the start cancels out
  // the ADTS file's 1024-frame offset.
  for (const char* file : {"chirp.mp3", "chirp.aac", "chirp.m4a"}) {
    auto whole = AudioDecoder::open(AudioFixtures::path(file));
    ASSERT_TRUE(whole) << whole.error();
    const std::int64_t lag_from_start = chirp_lag(decode_all(*whole), 0);
    for (std::int64_t frame : {11025, 44100, 70000}) {
      auto decoder = AudioDecoder::open(AudioFixtures::path(file));
      ASSERT_TRUE(decoder) << decoder.error();
      ASSERT_TRUE(decoder->seek_to_frame(static_cast<std::uint64_t>(frame)));
      const auto samples = decode_all(*decoder);
      ASSERT_GE(samples.size(), 2 * 2048u);
      EXPECT_LE(std::abs(chirp_lag(samples, frame) - lag_from_start), rate / 250) << file << " at " << frame;
    }
  }
}

TEST(Decoder, SeekingToTheEndLeavesNothingToDecode) {
  auto decoder = AudioDecoder::open(AudioFixtures::path("s16.flac"));
  ASSERT_TRUE(decoder);
  // 88200 is one past the last frame of the 2 s file.
  ASSERT_TRUE(decoder->seek_to_frame(88200));
  EXPECT_TRUE(decode_all(*decoder).empty());
}

TEST(Decoder, MonoGivesEverySampleTwiceAndMoreChannelsGiveTheFirstTwo) {
  auto mono = AudioDecoder::open(AudioFixtures::path("mono.wav"));
  ASSERT_TRUE(mono);
  const auto doubled = decode_all(*mono);
  // 0.5 s at 44100 Hz is 22050 frames, which becomes 44100 samples once the output is stereo.
  ASSERT_EQ(doubled.size(), 2 * 22050u);
  auto six = AudioDecoder::open(AudioFixtures::path("six.wav"));
  ASSERT_TRUE(six);
  const auto firsts = decode_all(*six);
  ASSERT_EQ(firsts.size(), 2 * 22050u);
  for (std::size_t i = 0; i < 22050; ++i) {
    ASSERT_EQ(doubled[2 * i], doubled[2 * i + 1]);
    ASSERT_EQ(coded_frame(doubled[2 * i]), static_cast<std::int64_t>(i % 32768));
    ASSERT_EQ(coded_frame(firsts[2 * i]), static_cast<std::int64_t>(i % 32768));
    ASSERT_EQ(firsts[2 * i + 1], -firsts[2 * i]);
  }
}

// Missing paths and directories yield the system's error texts. A zero-byte file yields ffmpeg's
// text with a "decoder: " prefix. The directory and the empty file are both created inside the
// fixture folder.
TEST(Decoder, FailuresCarryTheTextsOfTheirCauses) {
  EXPECT_EQ(AudioDecoder::open(AudioFixtures::path("missing.wav")).error(), "No such file or directory");
  EXPECT_EQ(probe_audio_file(AudioFixtures::path("missing.wav")).error(), "No such file or directory");
  std::filesystem::create_directory(AudioFixtures::path("folder.wav"));
  EXPECT_EQ(AudioDecoder::open(AudioFixtures::path("folder.wav")).error(), "Is a directory");
  { std::FILE* empty = std::fopen(AudioFixtures::path("empty.flac").c_str(), "w"); std::fclose(empty); }
  const auto empty = AudioDecoder::open(AudioFixtures::path("empty.flac"));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "decoder: Invalid data found when processing input");
}

}  // namespace
}  // namespace orvane
