/*
 * Derives a queue entry's title and format from its path's name alone, and fills in duration,
 * sample rate, bit depth and bit rate from a header probe and the file's size. Whatever the probe
 * cannot read keeps ProbeInfo's defaults, which apply_probe then copies into the entry.
 */
#include "playback/track_info.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>

#include "platform/decoder/audio_decoder.h"

namespace orvane {
namespace {

// The last component of a path; both separators count, a trailing one is ignored. Absent
// for "..", a bare root or a drive.
std::optional<std::string_view> file_name_of(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  const std::size_t cut = path.find_last_of("/\\");
  std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  // With trailing separators stripped, "C:\" becomes "C:", which has no separator and is taken as
  // a drive rather than a name.
  const bool drive = cut == std::string_view::npos && name.size() == 2 && name[1] == ':';
  if (name.empty() || name == ".." || drive) return std::nullopt;
  return name;
}

std::string upper_case(std::string_view text) {
  // The root locale gives language-neutral upper-casing, so "flac" becomes "FLAC" whatever the
  // system locale is.
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toUpper(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

std::uint32_t saturate_to_u32(double value) {
  // The negated comparison also sends NaN to 0.
  if (!(value > 0.0)) return 0;
  if (value >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

}  // namespace

TrackInfo queue_entry_from_path(const std::string& path) {
  TrackInfo entry;
  entry.path = path;
  const auto name = file_name_of(path);
  if (!name) {
    entry.title = "Unknown";
    entry.format_str = "AUDIO";
    return entry;
  }
  const std::size_t dot = name->rfind('.');
  // A dot at position 0 marks a name such as ".mp3", whose whole name then becomes the title.
  if (dot == std::string_view::npos || dot == 0) {
    entry.title = std::string(*name);
    entry.format_str = "AUDIO";
  } else {
    entry.title = std::string(name->substr(0, dot));
    entry.format_str = upper_case(name->substr(dot + 1));
  }
  return entry;
}

ProbeInfo probe_track_info(const std::string& path) {
  ProbeInfo probe;
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  // A failed size query leaves 0, which turns off the size-based bit-rate estimate below.
  const std::uint64_t file_size = error ? 0 : size;

  const auto stream = probe_audio_file(path);
  if (!stream) return probe;
  if (stream->sample_rate > 0) probe.sample_rate = stream->sample_rate;
  const std::uint32_t channels = stream->channels > 0 ? stream->channels : 2;
  probe.bit_depth = stream->bit_depth;
  // Frames over the rate give seconds: 441000 frames at 44100 Hz is 10.0.
  if (stream->frame_count) probe.duration_secs = static_cast<double>(*stream->frame_count) / probe.sample_rate;

  if (probe.bit_depth) {
    probe.bit_rate_kbps = channels * probe.sample_rate * *probe.bit_depth / 1000;  // wraps as 32-bit
  } else if (file_size != 0 && probe.duration_secs > 0.5) {
    probe.bit_rate_kbps = saturate_to_u32(std::round(static_cast<double>(file_size) * 8.0 / probe.duration_secs / 1000.0));
  }
  return probe;
}

void apply_probe(TrackInfo& entry, const ProbeInfo& probe) {
  entry.duration_secs = probe.duration_secs;
  entry.native_sample_rate = probe.sample_rate;
  entry.bit_depth = probe.bit_depth;
  entry.bit_rate_kbps = probe.bit_rate_kbps;
}

}  // namespace orvane
