#pragma once

// The setup step, run once on the main thread when the event loop has started and before the
// first command is served: the debug log, then what the user left behind.

#include <string>
#include <vector>

#include "lib/app/app_state.h"

namespace orvane {

// Starts the debug log, then restores presets.json, settings.json and queue.json, in that
// order. A file that is missing or cannot be read leaves that part of the state as it was
// (the stored-file loaders say which problems they report). The restored queue keeps only the
// files that still exist; its first entry becomes the current track, handed to the decoder
// without playing. Never fails.
void setup_app(AppState& state);

// The paths, in their order, for which the file system reports metadata (following links):
// existing files and folders. A path that cannot be asked about for any reason is dropped.
std::vector<std::string> filter_existing_paths(const std::vector<std::string>& paths);

}  // namespace orvane
