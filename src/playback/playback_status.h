#pragma once

// The playback report that the page polls, and the JSON text of it and of queue entries.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "playback/playback_state.h"
#include "playback/track_info.h"

namespace orvane {

struct PlaybackStatus {
  std::vector<TrackInfo> queue;
  std::size_t current_index = 0;
  double position_secs = 0.0;
  double duration_secs = 0.0;
  bool is_playing = false;
  bool is_decoding = false;
  std::string_view loop_mode = "none";  // "none", "all" or "one"
  bool has_track = false;
};

// A copy of what the page sees; the caller holds the playback lock.
PlaybackStatus playback_status(const PlaybackState& state);

// Appends the entry as a compact JSON object (keys in field order, absent values as null).
void serialize_track_info(std::string& out, const TrackInfo& entry);

// The report as compact JSON text.
std::string playback_status_json(const PlaybackStatus& status);

}  // namespace orvane
