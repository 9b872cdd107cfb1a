#pragma once

#include <span>

#include "audio/output_callback_state.h"
#include "shared/realtime.h"
#include "playback/playback_state.h"

namespace orvane {

// The file side of a block, run with the playback lock held while a track plays and a decode
// session is installed: takes the track's audio from the prebuffer ring (converted when the
// file's rate differs from the device's), counts the frames taken in frames_played, keeps a copy
// in last_block and applies the end-of-track rule. Fills the whole `block` (interleaved stereo).
// At a track start it may build a converter and may drop the previous ring; a stream that
// starts mid-track takes the ring its predecessor left in the slot (and may build a converter
// then); at the end of a track load_current_track copies a path.
ORVANE_REALTIME void run_file_step(OutputCallbackState& state, PlaybackState& playback, std::span<float> block);

}  // namespace orvane
