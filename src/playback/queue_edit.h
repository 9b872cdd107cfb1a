#pragma once

// Changes of the play queue that never build a queue under the playback lock: the new list
// is made from the present one with the lock released and only put in place under it. The
// commands (main thread) and the decoder (which fills in the numbers of the entry it installs)
// both replace the queue; an edit whose queue was replaced meanwhile is built again from the
// newer one. A replaced queue is dropped after the lock is released, never on the output
// callback, which only reads the entries of the queue in place.

#include <mutex>
#include <optional>

#include "playback/play_queue.h"
#include "playback/playback_state.h"

namespace orvane {

// Puts `next` in place of the queue and raises the queue revision. The caller holds the
// playback lock, and drops the returned queue (the one replaced) only after releasing it.
[[nodiscard]] SharedQueue replace_queue(PlaybackState& state, SharedQueue next);

// `build` makes the new entries from the present ones, outside the lock (nullopt: nothing to
// change); under the lock the new queue is put in and `apply` brings the rest of the state in
// line with it. Returns the queue put in, or null when `build` changed nothing.
template <class Build, class Apply>
SharedQueue edit_queue(SharedPlayback& playback, Build build, Apply apply) {
  for (;;) {
    SharedQueue present;
    {
      std::lock_guard lock(playback.mutex);
      present = playback.state.queue;
    }
    std::optional<PlayQueue> entries = build(*present);
    if (!entries) return nullptr;
    SharedQueue next = share_queue(std::move(*entries));
    SharedQueue replaced;
    {
      std::lock_guard lock(playback.mutex);
      if (playback.state.queue != present) continue;  // the decoder filled in an entry: again
      replaced = replace_queue(playback.state, next);
      apply(playback.state);
    }
    return next;
  }
}

// Appends the entries; an empty queue gets its first new entry loaded (nothing plays).
// Returns the queue put in, or null when there were no entries.
SharedQueue append_to_queue(SharedPlayback& playback, const PlayQueue& entries);

}  // namespace orvane
