#pragma once

// Audio files made with ffmpeg at test time in a folder of the test program's own, once per
// program (a GoogleTest environment). The position-coded signal names its frame in every
// sample: left = (n mod 32768 - 16384) / 32768, right = its negation. The chirp serves lossy
// files, whose samples cannot carry a code.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <stdexcept>
#include <string>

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

class AudioFixtures : public ::testing::Environment {
 public:
  static const std::filesystem::path& folder() { return folder_; }
  static std::string path(const std::string& name) { return (folder_ / name).string(); }

  // Runs ffmpeg with `arguments` (quoted for the shell) writing `name` into the folder.
  static void make(const std::string& name, const std::string& arguments) {
    const std::string command = "ffmpeg -nostdin -v error -y " + arguments + " '" + path(name) + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed: " + command);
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

}  // namespace orvane::testing
