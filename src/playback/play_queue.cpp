/*
 * Wraps a list of entries as an immutable shared queue, and lists the queue's paths in play order.
 */
#include "playback/play_queue.h"

#include <utility>

namespace orvane {

SharedQueue share_queue(PlayQueue entries) { return std::make_shared<const PlayQueue>(std::move(entries)); }

std::vector<std::string> queue_paths(const PlayQueue& queue) {
  std::vector<std::string> paths;
  paths.reserve(queue.size());
  for (const TrackInfo& entry : queue) paths.push_back(entry.path);
  return paths;
}

}  // namespace orvane
