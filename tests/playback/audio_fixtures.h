#pragma once

// Audio files made with ffmpeg at test time in a folder of the test program's own, once per
// program (a GoogleTest environment). The position-coded signal names its frame in every
// sample: left = (n mod 32768 - 16384) / 32768, right = its negation. The chirp serves lossy
// files, whose samples cannot carry a code.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::testing {

inline std::string position_coded_source(int rate, double seconds, int channels = 2) {
  const std::string left = "(mod(n\\,32768)-16384)/32768";
  const std::string right = "(16384-mod(n\\,32768))/32768";
  std::string expression = left;
  for (int c = 1; c < channels; ++c) expression += "|" + (c == 1 ? right : left);
  return "'aevalsrc=" + expression + ":s=" + std::to_string(rate) + ":d=" + std::to_string(seconds) + "'";
}

inline std::string chirp_source(int rate, double seconds) {
  return "'aevalsrc=0.5*sin(2*PI*(300*t+400*t*t))|0.5*sin(2*PI*(500*t+300*t*t)):s=" + std::to_string(rate) +
         ":d=" + std::to_string(seconds) + "'";
}

// The chirp's left sample at frame n, as the lossy fixtures were made from it.
inline double chirp_left(std::int64_t n, int rate) {
  const double t = static_cast<double>(n) / rate;
  return 0.5 * std::sin(2 * std::numbers::pi * (300 * t + 400 * t * t));
}

// The frame that a decoded position-coded left sample names (mod 32768).
inline std::int64_t coded_frame(float left) { return std::lround(left * 32768.0f) + 16384; }

// The first frame whose left sample stands above the silence before a tone; -1 when none does.
inline std::int64_t tone_onset(const std::vector<float>& samples) {
  for (std::size_t i = 0; 2 * i < samples.size(); ++i) {
    if (std::fabs(samples[2 * i]) > 0.05f) return static_cast<std::int64_t>(i);
  }
  return -1;
}

class AudioFixtures : public ::testing::Environment {
 public:
  static const std::filesystem::path& folder() { return folder_; }
  static std::string path(const std::string& name) { return (folder_ / name).string(); }

  // Runs ffmpeg with `arguments` (quoted for the shell) writing `name` into the folder.
  static void make(const std::string& name, const std::string& arguments) {
    const std::string command = "ffmpeg -nostdin -v error -y " + arguments + " '" + path(name) + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed: " + command);
  }

  // The whole file as ffmpeg's own command line decodes it to interleaved stereo floats, at
  // `rate` when one is given.
  static std::vector<float> ffmpeg_samples(const std::string& name, int rate = 0) {
    const std::string at_rate = rate > 0 ? " -ar " + std::to_string(rate) : "";
    const std::string command = "ffmpeg -nostdin -v quiet -i '" + path(name) + "' -f f32le -ac 2" + at_rate + " -";
    std::vector<float> samples;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return samples;
    std::array<float, 4096> block;
    for (std::size_t got; (got = std::fread(block.data(), sizeof(float), block.size(), pipe)) > 0;) {
      samples.insert(samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
    }
    pclose(pipe);
    return samples;
  }

  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-audio-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    make_files();
  }

  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 protected:
  virtual void make_files() = 0;

 private:
  static inline std::filesystem::path folder_;
};

// Silence, then a 1 kHz tone from `tone_at_secs` on, in files whose encoder delay spans more
// than one of their frames (an MP3 frame below 32 kHz holds 576 frames, its delay is 1105; the
// M4A's edit list starts 3229 frames in, past three of its 1024-frame frames) or fits in one.
struct ToneFile {
  const char* name;
  int rate;
  double tone_at_secs;
};

inline constexpr std::array<ToneFile, 7> tone_files{{{"tone8000.mp3", 8000, 0.5},
                                                     {"tone16000.mp3", 16000, 0.5},
                                                     {"tone22050.mp3", 22050, 0.5},
                                                     {"tone44100.mp3", 44100, 0.5},
                                                     {"tone48000.mp3", 48000, 0.5},
                                                     {"tone.m4a", 44100, 0.5},
                                                     {"tone_cut.m4a", 44100, 0.45}}};

inline void make_tone_files() {
  for (const int rate : {8000, 16000, 22050, 44100, 48000}) {
    const std::string tone = "-f lavfi -i \"aevalsrc='if(gte(t,0.5),0.5*sin(2*PI*1000*t),0)':s=" +
                             std::to_string(rate) + ":d=1.5\" -ac 2";
    if (rate == 44100) AudioFixtures::make("tone.m4a", tone + " -c:a aac");
    AudioFixtures::make("tone" + std::to_string(rate) + ".mp3", tone + " -c:a libmp3lame");
  }
  // Shifting the timestamps 50 ms back makes the container's edit list start that much later
  // in the encoded audio.
  AudioFixtures::make("tone_cut.m4a", "-itsoffset -0.05 -i '" + AudioFixtures::path("tone.m4a") + "' -c copy");
}

// Where ffprobe says the packets of the file's audio start, in file order.
inline std::vector<std::uint64_t> packet_positions(const std::string& path) {
  const std::string command =
      "ffprobe -v error -select_streams a:0 -show_entries packet=pos -of csv=p=0 '" + path + "'";
  std::vector<std::uint64_t> positions;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return positions;
  std::array<char, 256> line{};
  while (std::fgets(line.data(), line.size(), pipe)) {
    // Lines of side data hold other numbers and commas; a packet's line is its position alone.
    char* end = nullptr;
    const unsigned long long position = std::strtoull(line.data(), &end, 10);
    if (end != line.data() && (*end == '\n' || *end == ',')) positions.push_back(position);
  }
  pclose(pipe);
  return positions;
}

// A copy of fixture `name` with 2,000 bytes of noise from the start of its middle packet on,
// as a damaged disk or a broken download leaves a file: the container is whole, some packets
// are not. The AAC and ALAC decoders refuse several of these packets as a missing feature
// ("patches welcome"), others as invalid data.
inline void make_damaged_copy(const std::string& name, const std::string& damaged_name) {
  const std::vector<std::uint64_t> positions = packet_positions(AudioFixtures::path(name));
  if (positions.size() < 4) throw std::runtime_error("no packets in " + name);
  std::ifstream whole(AudioFixtures::path(name), std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(whole), std::istreambuf_iterator<char>()};
  std::uint32_t noise = 10;
  const std::size_t from = positions[positions.size() / 2];
  for (std::size_t i = from; i < std::min(bytes.size(), from + 2000); ++i) {
    noise = (noise * 1103515245u + 12345u) & 0x7fffffffu;
    bytes[i] = static_cast<char>((noise >> 16) & 0xff);
  }
  std::ofstream(AudioFixtures::path(damaged_name), std::ios::binary) << bytes;
}

}  // namespace orvane::testing
