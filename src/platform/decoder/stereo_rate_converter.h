#pragma once

// Brings interleaved stereo floats decoded at whatever rate a frame of the stream has to the
// rate of the whole track, so that a stream whose rate changes part-way (two MP3s joined end
// to end) plays every part at its own speed and pitch.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct SwrContext;

namespace orvane {

class StereoRateConverter {
 public:
  explicit StereoRateConverter(std::uint32_t track_rate);
  StereoRateConverter(StereoRateConverter&&) noexcept;
  StereoRateConverter& operator=(StereoRateConverter&&) noexcept;
  ~StereoRateConverter();

  // Appends `samples`, decoded at `rate` (another rate than the track's), to `out` at the
  // track's rate; audio still held back from a third rate comes out first.
  std::expected<void, std::string> convert(std::span<const float> samples, std::uint32_t rate,
                                           std::vector<float>& out);

  // Appends the audio still held back (the resampler's delay) to `out`: at the end of the
  // stream, and before audio at the track's own rate.
  std::expected<void, std::string> flush(std::vector<float>& out);

 private:
  struct SwrFree {
    void operator()(SwrContext* context) const;
  };
  std::expected<void, std::string> run(const float* samples, int frames, std::vector<float>& out);

  std::uint32_t track_rate_;
  std::uint32_t source_rate_ = 0;  // the rate `resampler_` converts from; 0 when there is none
  std::unique_ptr<SwrContext, SwrFree> resampler_;
};

}  // namespace orvane
