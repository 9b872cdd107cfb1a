/*
 * Copies the transport and queue fields of the playback state into a PlaybackStatus, which
 * playback_status_json then writes as one JSON object. The status copies only the shared queue
 * pointer, not the entries. The writer reserves an estimated size, appends the fields in a fixed
 * key order, and writes each queue entry through serialize_track_info.
 */
#include "playback/playback_status.h"

#include <charconv>
#include <optional>

#include "shared/json_text.h"

namespace orvane {
namespace {

// Room for an entry's keys, punctuation and numbers; its texts come on top.
constexpr std::size_t entry_frame_bytes = 160;

void append_decimal(std::string& out, std::uint64_t value) {
  // Twenty digits hold the largest uint64 value, 18446744073709551615, so to_chars always has
  // room.
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void append_optional(std::string& out, const std::optional<std::uint32_t>& value) {
  if (value) {
    append_decimal(out, *value);
  } else {
    // An absent value is written as JSON null.
    out += "null";
  }
}

const char* boolean(bool value) { return value ? "true" : "false"; }

// What the answer will need, so that a long queue is written without growing the text again
// and again (texts that need escapes may still make it grow).
std::size_t expected_size(const PlayQueue& queue) {
  // For example, one entry with a 30-byte path, a 10-byte title and a 4-byte format reserves 256 +
  // 160 + 44 = 460 bytes.
  std::size_t bytes = 256;
  for (const TrackInfo& entry : queue) {
    bytes += entry_frame_bytes + entry.path.size() + entry.title.size() + entry.format_str.size();
  }
  return bytes;
}

void append_queue(std::string& out, const PlayQueue& queue) {
  out += '[';
  for (std::size_t i = 0; i < queue.size(); ++i) {
    if (i > 0) out += ',';
    serialize_track_info(out, queue[i]);
  }
  out += ']';
}

}  // namespace

PlaybackStatus playback_status(const PlaybackState& state) {
  PlaybackStatus status;
  if (state.session) {
    status.duration_secs = state.session->duration_secs;
    if (status.duration_secs > 0.0) {
      // The position counts from the file's start: a session that began at frame 96000 and has
      // played 48000 frames at 48000 Hz is at 3.0 seconds.
      const std::uint64_t frame = state.session->start_frame + state.frames_played;
      status.position_secs = static_cast<double>(frame) / static_cast<double>(state.session->sample_rate);
    }
  }
  status.queue = state.queue;
  status.current_index = state.current_index;
  status.is_playing = state.is_playing;
  // A pending path means a request still waits for the decoder thread; install_session clears it
  // once the session is in place.
  status.is_decoding = state.pending_path.has_value();
  status.loop_mode = loop_mode_name(state.loop_mode);
  status.has_track = state.session.has_value();
  status.queue_revision = state.queue_revision;
  return status;
}

void serialize_track_info(std::string& out, const TrackInfo& entry) {
  out += "{\"path\":";
  append_json_string(out, entry.path);
  out += ",\"title\":";
  append_json_string(out, entry.title);
  out += ",\"format_str\":";
  append_json_string(out, entry.format_str);
  out += ",\"duration_secs\":";
  out += json_float64(entry.duration_secs);
  out += ",\"native_sample_rate\":";
  append_decimal(out, entry.native_sample_rate);
  out += ",\"bit_depth\":";
  append_optional(out, entry.bit_depth);
  out += ",\"bit_rate_kbps\":";
  append_optional(out, entry.bit_rate_kbps);
  out += '}';
}

std::string playback_status_json(const PlaybackStatus& status) {
  std::string out;
  // Without a queue, only the 256-byte base is reserved.
  out.reserve(status.queue ? expected_size(*status.queue) : 256);
  out += "{\"queue\":";
  if (status.queue) {
    append_queue(out, *status.queue);
  } else {
    // A status without a queue writes the key with null rather than leaving it out.
    out += "null";
  }
  out += ",\"current_index\":";
  append_decimal(out, status.current_index);
  out += ",\"position_secs\":";
  out += json_float64(status.position_secs);
  out += ",\"duration_secs\":";
  out += json_float64(status.duration_secs);
  out += ",\"is_playing\":";
  out += boolean(status.is_playing);
  out += ",\"is_decoding\":";
  out += boolean(status.is_decoding);
  out += ",\"loop_mode\":";
  append_json_string(out, status.loop_mode);
  out += ",\"has_track\":";
  out += boolean(status.has_track);
  out += ",\"queue_revision\":";
  append_decimal(out, status.queue_revision);
  out += '}';
  return out;
}

}  // namespace orvane
