/*
 * Puts new queues in place: replace_queue raises the revision with each swap, and append_to_queue
 * builds the longer list through edit_queue outside the lock.
 */
#include "playback/queue_edit.h"

#include <utility>

namespace orvane {

SharedQueue replace_queue(PlaybackState& state, SharedQueue next) {
  ++state.queue_revision;
  return std::exchange(state.queue, std::move(next));
}

SharedQueue append_to_queue(SharedPlayback& playback, const PlayQueue& entries) {
  bool was_empty = false;
  return edit_queue(
      playback,
      [&](const PlayQueue& present) -> std::optional<PlayQueue> {
        if (entries.empty()) return std::nullopt;
        // Set in build and read in apply; a rebuild after the queue was replaced sets it again
        // from the newer queue.
        was_empty = present.empty();
        PlayQueue longer;
        longer.reserve(present.size() + entries.size());
        longer.insert(longer.end(), present.begin(), present.end());
        longer.insert(longer.end(), entries.begin(), entries.end());
        return longer;
      },
      [&](PlaybackState& state) {
        if (!was_empty) return;
        state.current_index = 0;
        load_current_track(state);
      });
}

}  // namespace orvane
