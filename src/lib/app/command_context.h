#pragma once

#include "lib/app/app_state.h"
#include "lib/update/updater_settings.h"
#include "platform/audio/audio_device_layer.h"
#include "platform/sessions/session_backend.h"
#include "webview/app.h"

namespace orvane {

// What the command bodies work with besides their arguments: the application's state and the
// system services behind the device commands. Everything here outlives the event loop.
struct CommandContext {
    AppState& state;
    platform::audio::Host& audio_host;
    SessionBackend& sessions;
    // The window, for the file dialog and the window's width; set as soon as it is built,
    // before any command is served (none in tests that have no window).
    webview::App* window = nullptr;
    // Where `install_update` looks for releases; none in tests that do not set it.
    update::UpdaterSettings updater{};
};

}  // namespace orvane
