#pragma once

// The play queue and transport of file playback, shared by the playlist commands (main
// thread), the decoder thread and the output callback. Every member is guarded by the
// playback lock (`SharedPlayback::mutex`) except the insides of the cancel flag, the done
// flags and the ring slot, which has its own lock, and the entries of the queue, which never
// change once shared (the lock guards which queue is current). Lock order: the playback lock
// before the ring-slot lock; nobody takes the playback lock while holding the slot lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shared/bounded_channel.h"
#include "shared/realtime.h"
#include "playback/play_queue.h"
#include "playback/prebuffer_ring.h"

namespace orvane {

enum class LoopMode : std::uint8_t { none = 0, all = 1, one = 2 };

// "none", "all" or "one".
std::string_view loop_mode_name(LoopMode mode);

struct FromStart {};
struct AtFrame {
  std::uint64_t frame = 0;  // a frame of the file at its own sample rate
};
using StartPosition = std::variant<FromStart, AtFrame>;

using SharedFlag = std::shared_ptr<std::atomic<bool>>;

// The decode whose audio fills the current ring; installed by the decoder thread only, and
// never changed afterwards except through its flags and `failed`.
struct DecodeSession {
  // set (release) once the whole file is in the ring, or all of it that could be read
  SharedFlag done = std::make_shared<std::atomic<bool>>(false);
  // set before `done` when the decode produced no audio at all
  SharedFlag decoded_nothing = std::make_shared<std::atomic<bool>>(false);
  double duration_secs = 0.0;
  std::uint64_t total_frames = 0;
  std::uint64_t start_frame = 0;  // the first frame that was actually decoded
  std::uint32_t sample_rate = 0;
  // set by the decoder, under the playback lock, when the decode ended with an error before
  // any audio: there is nothing to play, so a press of play asks for the file again instead
  bool failed = false;
};

// Hands the reading end of the newest decode's ring to the output callback.
class RingSlot {
 public:
  // Decoder thread: puts the consumer in, replacing (and dropping) one that still waits.
  void put(RingConsumer consumer);

  // Output callback: takes the waiting consumer. Never waits: gives nothing when the slot
  // is busy or empty.
  ORVANE_REALTIME std::optional<RingConsumer> try_take();

  // seek_to: empties the slot unless it is busy; true when it was emptied.
  bool try_clear();

  // The end of an output stream: leaves the consumer it was reading for the stream that
  // follows, unless a newer decode's consumer already waits (then this one is dropped).
  void give_back(RingConsumer consumer);

 private:
  std::mutex mutex_;
  std::optional<RingConsumer> consumer_;
};

struct PlaybackState {
  // Never null and never changed in place: replaced as a whole (queue_edit.h), and dropped
  // only by those that replace it, never by the output callback, which only reads it. Its
  // paths are what queue.json stores.
  SharedQueue queue = share_queue({});
  std::uint64_t queue_revision = 0;  // raised by every replacement of the queue
  std::size_t current_index = 0;
  LoopMode loop_mode = LoopMode::none;
  bool is_playing = false;
  bool play_when_ready = false;
  std::optional<DecodeSession> session;
  std::uint64_t frames_played = 0;  // 0 marks a track start
  // Entries in a row that ended having decoded to nothing, while loop mode "all" went on by
  // itself; any other load starts the count again. A whole round of them stops playback.
  std::size_t entries_without_audio = 0;
  StartPosition start_position = FromStart{};
  std::optional<std::string> pending_path;
  std::uint64_t generation = 0;
  SharedFlag cancel_flag = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<RingSlot> ring_slot = std::make_shared<RingSlot>();
  std::optional<Sender<Signal>> wake_tx;
};

// The playback state together with the playback lock.
struct SharedPlayback {
  std::mutex mutex;
  PlaybackState state;
};

std::shared_ptr<SharedPlayback> make_shared_playback();

// Asks the decoder for the entry at current_index from its beginning and leaves the
// transport stopped (and the count of entries without audio at 0). The caller holds the
// playback lock and has checked that the queue is not empty. Called by the output callback
// too: it never waits; it allocates one copy of the path (and may free the dropped
// session's flags).
ORVANE_REALTIME void load_current_track(PlaybackState& state);

// Output callback, under the playback lock, after taking a block's samples: whether the
// current track has ended. `done` is the session's done flag as read (acquire) at the start
// of the block; `ring_empty` is true when the callback holds no consumer or its ring is empty.
// A decode that produced no audio ends as soon as it is done, though nothing was played.
ORVANE_REALTIME bool track_has_ended(const PlaybackState& state, bool done, bool ring_empty);

// Output callback, under the playback lock: moves on after the end of a track by the loop
// mode ("none": next entry, or stop on the last; "all": next entry, wrapping; "one": the same
// entry again). An entry that decoded to nothing is not repeated by "one", and "all" stops
// once every entry of the queue in a row decoded to nothing.
ORVANE_REALTIME void advance_after_track_end(PlaybackState& state);

}  // namespace orvane
