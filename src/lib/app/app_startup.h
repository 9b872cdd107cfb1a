#pragma once

// The start-up steps that build the application's state, in the order run takes them.

#include <memory>

#include "lib/app/app_state.h"
#include "shared/engine_handle.h"
#include "playback/playback_state.h"

namespace orvane {

// The playback state with the decoder's wake channel (capacity 1) in place, and the decoder
// thread started on it; the thread runs until the process ends. A thread that cannot be
// started is a fatal error.
std::shared_ptr<SharedPlayback> start_file_playback();

// The one DSP engine in its shared handle. When the engine cannot be created the handle holds
// none, after the warning "[ORVANE] WARNING: orvane_create() returned null — DSP will be
// bypassed"; every engine call is then skipped.
std::shared_ptr<EngineHandle> create_engine();

// The state every command works on: the given engine and playback state, the default Params,
// no audio thread and no presets.
std::unique_ptr<AppState> make_app_state(std::shared_ptr<EngineHandle> engine,
                                         std::shared_ptr<SharedPlayback> playback);

}  // namespace orvane
