#pragma once

// The playback report that the page polls, and the JSON text of it and of queue entries.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "playback/play_queue.h"
#include "playback/playback_state.h"
#include "playback/track_info.h"

namespace orvane {

struct PlaybackStatus {
  // The queue as it was when the report was taken: shared, never copied. Null when the asker
  // holds this revision of the queue already (written as null).
  SharedQueue queue;
  std::size_t current_index = 0;
  double position_secs = 0.0;
  double duration_secs = 0.0;
  bool is_playing = false;
  bool is_decoding = false;
  std::string_view loop_mode = "none";  // "none", "all" or "one"
  bool has_track = false;
  std::uint64_t queue_revision = 0;
};

// What the page sees; the caller holds the playback lock, which this holds only for a copy
// of a few members, whatever the queue's length.
PlaybackStatus playback_status(const PlaybackState& state);

// Appends the entry as a compact JSON object (keys in field order, absent values as null).
void serialize_track_info(std::string& out, const TrackInfo& entry);

// The report as compact JSON text.
std::string playback_status_json(const PlaybackStatus& status);

}  // namespace orvane
