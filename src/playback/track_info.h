#pragma once

// One queue entry as the page sees it, and the quick probe that fills in its numbers.

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

struct TrackInfo {
  std::string path;
  std::string title;       // the file name without its last extension, or "Unknown"
  std::string format_str;  // the last extension upper-cased, or "AUDIO"
  double duration_secs = 0.0;
  std::uint32_t native_sample_rate = 0;
  std::optional<std::uint32_t> bit_depth;
  std::optional<std::uint32_t> bit_rate_kbps;

  bool operator==(const TrackInfo&) const = default;
};

struct ProbeInfo {
  std::optional<std::uint32_t> bit_depth;
  std::optional<std::uint32_t> bit_rate_kbps;
  double duration_secs = 0.0;
  std::uint32_t sample_rate = 44100;
};

// The entry for a path, from its name alone; touches no file.
TrackInfo queue_entry_from_path(const std::string& path);

// What the file states about itself; decodes no audio. Never fails: whatever cannot be read
// keeps its default.
ProbeInfo probe_track_info(const std::string& path);

// Copies the probe's numbers into an entry.
void apply_probe(TrackInfo& entry, const ProbeInfo& probe);

}  // namespace orvane
