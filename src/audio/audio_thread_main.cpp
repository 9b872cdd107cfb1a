/*
 * Binds the audio thread to its default parts. The capture of an application runs
 * capture_thread_main, and the plain thread body opens a host of its own with make_pulse_host.
 */
#include "audio/audio_thread.h"

#include "platform/audio/pulse_host.h"
#include "session_capture/app_capture.h"

namespace orvane {

void default_capture_thread(std::string app_name, Sender<AudioChunk> data_tx, Receiver<Signal> stop_rx,
                            Sender<ReadyReport> ready_tx, std::uint32_t target_rate) {
    capture_thread_main(std::move(app_name), std::move(data_tx), std::move(stop_rx), std::move(ready_tx),
                        target_rate);
}

void audio_thread_main(AudioThreadInputs inputs) {
    // The host is held until the nested call returns, so whatever run_audio builds over it and
    // tears down is gone before the host is released.
    const auto host = platform::audio::make_pulse_host();
    audio_thread_main(std::move(inputs), *host);
}

}  // namespace orvane
