#pragma once

// The play queue as the playback state shares it: a list of entries that is never changed
// once shared. Every change builds a new list and puts it in place of the old one (see
// queue_edit.h), so that a reader copies the pointer under the playback lock and reads the
// entries after releasing it, however long the queue.

#include <memory>
#include <string>
#include <vector>

#include "playback/track_info.h"

namespace orvane {

using PlayQueue = std::vector<TrackInfo>;  // one entry per queued path, in play order
using SharedQueue = std::shared_ptr<const PlayQueue>;

SharedQueue share_queue(PlayQueue entries);

// The queued paths in play order, as queue.json stores them.
std::vector<std::string> queue_paths(const PlayQueue& queue);

}  // namespace orvane
