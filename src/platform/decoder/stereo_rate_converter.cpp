/*
 * Converts interleaved stereo floats from one sample rate to the fixed track rate with
 * libswresample, keeping one resampler for the current source rate. convert flushes and drops that
 * resampler when the rate changes, then builds a new one from the incoming rate and appends its
 * output. flush drains the audio the resampler still holds and resets it. run does both jobs,
 * sizing the output from swr_get_out_samples.
 */
#include "platform/decoder/stereo_rate_converter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

#include <array>

namespace orvane {
namespace {

// Turns a negative libav code into its text; the zero-filled buffer keeps the result terminated.
std::string library_text(int code) {
  std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
  av_strerror(code, text.data(), text.size());
  return text.data();
}

}  // namespace

void StereoRateConverter::SwrFree::operator()(SwrContext* context) const { swr_free(&context); }

StereoRateConverter::StereoRateConverter(std::uint32_t track_rate) : track_rate_(track_rate) {}
StereoRateConverter::StereoRateConverter(StereoRateConverter&&) noexcept = default;
StereoRateConverter& StereoRateConverter::operator=(StereoRateConverter&&) noexcept = default;
StereoRateConverter::~StereoRateConverter() = default;

std::expected<void, std::string> StereoRateConverter::convert(std::span<const float> samples, std::uint32_t rate,
                                                              std::vector<float>& out) {
  // For example, a 44100 part followed by a 48000 part: the first resampler's held-back audio is
  // appended before any 48000 audio, so order is kept. On the first call source_rate_ is 0 and
  // flush returns at once, since there is no resampler yet.
  if (rate != source_rate_) {
    if (auto flushed = flush(out); !flushed) return flushed;
  }
  if (!resampler_) {
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* context = nullptr;
    int result = swr_alloc_set_opts2(&context, &stereo, AV_SAMPLE_FMT_FLT, static_cast<int>(track_rate_), &stereo,
                                     AV_SAMPLE_FMT_FLT, static_cast<int>(rate), 0, nullptr);
    // The context is owned before swr_init, so reset frees it on either failure and source_rate_
    // stays 0 so the next call tries again.
    resampler_.reset(context);
    if (result >= 0) result = swr_init(context);
    if (result < 0) {
      resampler_.reset();
      return std::unexpected(library_text(result));
    }
    source_rate_ = rate;
  }
  // Frames are half the samples of the interleaved stereo span; an odd last sample is not passed.
  return run(samples.data(), static_cast<int>(samples.size() / 2), out);
}

std::expected<void, std::string> StereoRateConverter::flush(std::vector<float>& out) {
  if (!resampler_) return {};
  auto flushed = run(nullptr, 0, out);
  // After a flush, the next convert builds a new resampler even at the same rate.
  resampler_.reset();
  source_rate_ = 0;
  return flushed;
}

// Converts `frames` frames (none: the held-back rest) and appends what comes out.
std::expected<void, std::string> StereoRateConverter::run(const float* samples, int frames,
                                                          std::vector<float>& out) {
  // room is the most frames this call can yield, counting buffered ones; out grows by two floats
  // per frame and is cut to what was produced, or back to its old size on error.
  const int room = swr_get_out_samples(resampler_.get(), frames);
  if (room < 0) return std::unexpected(library_text(room));
  const std::size_t start = out.size();
  out.resize(start + 2 * static_cast<std::size_t>(room));
  auto* output = reinterpret_cast<std::uint8_t*>(out.data() + start);
  const auto* input = reinterpret_cast<const std::uint8_t*>(samples);
  // A null input with zero frames makes swr_convert drain what it holds.
  const int produced = swr_convert(resampler_.get(), &output, room, samples ? &input : nullptr, frames);
  if (produced < 0) {
    out.resize(start);
    return std::unexpected(library_text(produced));
  }
  out.resize(start + 2 * static_cast<std::size_t>(produced));
  return {};
}

}  // namespace orvane
