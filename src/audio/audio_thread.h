#pragma once

// The audio thread: one start of the audio streams. It chooses the output device and its
// format, prepares the engine for the output rate, sets up the input (an input device stream,
// or the capture of an application for an input name "[App] NAME"), draws the stream's audio
// generation, builds and starts the streams, reports once on its ready channel, then blocks
// until its stop channel is disconnected and tears everything down in a fixed order.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/audio_chunk.h"
#include "audio/generation_claim.h"
#include "shared/bounded_channel.h"
#include "shared/engine_handle.h"
#include "shared/shared_params.h"
#include "platform/audio/audio_device_layer.h"
#include "playback/playback_state.h"

namespace orvane {

// The one report of a start (and of a capture start): success once the streams play, or the
// first failure's text.
using ReadyReport = std::expected<void, std::string>;

// How long run_audio waits for the capture's ready report: shorter than start_stream's own
// wait, so that the capture's failure text, not a start time-out, reaches the user.
inline constexpr std::chrono::milliseconds kLoopbackReadyWait{4500};

// Everything start_stream moves into the audio thread.
struct AudioThreadInputs {
    std::optional<std::string> input_name;   // none: the default input device
    std::optional<std::string> output_name;  // none: the default output device
    std::shared_ptr<EngineHandle> engine;
    std::shared_ptr<SharedParams> params;
    std::shared_ptr<SharedPlayback> playback;
    Receiver<Signal> stop_rx;                // disconnected: stop
    Sender<ReadyReport> ready_tx;
    std::shared_ptr<GenerationClaim> generation_claim = std::make_shared<GenerationClaim>();
};

// The body of a capture thread: application name, its sender of the data channel, its stop
// receiver, its ready sender and the rate to deliver.
using CaptureThreadBody = std::function<void(std::string, Sender<AudioChunk>, Receiver<Signal>, Sender<ReadyReport>,
                                             std::uint32_t)>;

// The capture of run_app_capture, on the default sound server.
void default_capture_thread(std::string app_name, Sender<AudioChunk> data_tx, Receiver<Signal> stop_rx,
                            Sender<ReadyReport> ready_tx, std::uint32_t target_rate);

// One start over `host`. Every path that ends before the stop wait sends exactly one report
// on ready_tx (a send that nobody receives any more is ignored).
void run_audio(AudioThreadInputs inputs, platform::audio::Host& host,
               const CaptureThreadBody& capture = default_capture_thread);

// The body of the audio thread: run_audio over a connection of its own to the sound server
// (its streams share nothing with the command side), then one line when it returns.
void audio_thread_main(AudioThreadInputs inputs);

// The same over a given host and capture (tests).
void audio_thread_main(AudioThreadInputs inputs, platform::audio::Host& host,
                       const CaptureThreadBody& capture = default_capture_thread);

}  // namespace orvane
