/*
 * Stops the audio thread by destroying its stop sender, which the thread waits on, then joins it,
 * logging the time elapsed since the destructor began.
 */
#include "audio/audio_handle.h"

#include "shared/diagnostics.h"

namespace orvane {

AudioHandle::~AudioHandle() {
    const ElapsedTime since_drop;
    print_diagnostic("[ORVANE] AudioHandle::drop — signalling audio thread  t=0ms");
    stop_tx_.reset();
    print_diagnostic("[ORVANE] AudioHandle::drop — stop_tx dropped, joining thread…" + since_drop.suffix());
    if (thread_.joinable()) thread_.join();
    print_diagnostic("[ORVANE] AudioHandle::drop — thread joined, handle fully dead" + since_drop.suffix());
}

}  // namespace orvane
