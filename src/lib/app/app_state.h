#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "audio/audio_handle.h"
#include "shared/engine_handle.h"
#include "lib/settings_saver.h"
#include "shared/shared_params.h"
#include "lib/stored_files.h"
#include "playback/playback_state.h"

namespace orvane {

// The application's one managed state, alive for the whole run. Every member has its own
// lock. Where two are held at once: start_lock before audio.
struct AppState {
    std::shared_ptr<EngineHandle> engine;      // may hold no engine for the whole run
    std::shared_ptr<SharedParams> params;
    std::shared_ptr<SharedPlayback> playback;

    struct AudioSlot {
        std::mutex mutex;
        std::optional<AudioHandle> handle;     // the thread of the last successful start_stream
    } audio;

    struct Presets {
        std::mutex mutex;
        PresetMap map;
    } presets;

    std::mutex start_lock;                     // serialises start_stream; guards no data

    SettingsSaver settings_saver;              // writes settings.json; what waits is written at the end
};

}  // namespace orvane
