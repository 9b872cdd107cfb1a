/*
 * Builds the shared pieces start-up needs: the playback state with its decoder wake channel and
 * thread, and the DSP engine handle. make_app_state then joins both with freshly made SharedParams
 * into the AppState.
 */
#include "lib/app/app_startup.h"

#include <exception>
#include <mutex>
#include <string>

#include "shared/bounded_channel.h"
#include "shared/diagnostics.h"
#include "shared/fatal_error.h"
#include "playback/decoder_thread.h"

namespace orvane {

std::shared_ptr<SharedPlayback> start_file_playback() {
    auto playback = make_shared_playback();
    auto wake = make_bounded_channel<Signal>(1);
    {
        std::lock_guard lock(playback->mutex);
        // The sender is stored under the playback mutex before the decoder thread is spawned, so
        // it is already in place when the thread starts. With capacity 1, at most one wake waits
        // at a time.
        playback->state.wake_tx.emplace(std::move(wake.sender));
    }
    try {
        spawn_decoder_thread(playback, std::move(wake.receiver));
    } catch (const std::exception& error) {
        // Only std::exception is caught here. The failure text is prefixed with the step that
        // failed.
        fatal_error(std::string("failed to spawn the decoder thread: ") + error.what());
    }
    return playback;
}

std::shared_ptr<EngineHandle> create_engine() {
    auto engine = make_engine_handle();
    // A missing engine only prints a warning, and the empty handle is still returned.
    if (!engine->has_engine()) {
        print_diagnostic("[ORVANE] WARNING: orvane_create() returned null — DSP will be bypassed");
    }
    return engine;
}

std::unique_ptr<AppState> make_app_state(std::shared_ptr<EngineHandle> engine,
                                         std::shared_ptr<SharedPlayback> playback) {
    auto state = std::make_unique<AppState>();
    state->engine = std::move(engine);
    // Each start gets its own SharedParams holding default Params; nothing is read from saved
    // settings here.
    state->params = std::make_shared<SharedParams>();
    state->playback = std::move(playback);
    return state;
}

}  // namespace orvane
