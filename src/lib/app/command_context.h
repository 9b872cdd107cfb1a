#pragma once

#include "lib/app/app_state.h"
#include "platform/audio/audio_device_layer.h"
#include "platform/sessions/session_backend.h"

namespace orvane {

// What the command bodies work with besides their arguments: the application's state and the
// system services behind the device commands. Everything here outlives the event loop.
struct CommandContext {
    AppState& state;
    platform::audio::Host& audio_host;
    SessionBackend& sessions;
};

}  // namespace orvane
