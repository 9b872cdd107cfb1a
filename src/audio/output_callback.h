#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "audio/audio_chunk.h"
#include "shared/engine_handle.h"
#include "shared/params.h"
#include "shared/realtime.h"
#include "shared/shared_params.h"
#include "playback/playback_state.h"

namespace orvane {

// What run_audio hands the output callback of one stream.
struct OutputCallbackSetup {
    Receiver<AudioChunk> data_rx;
    std::string device_name;                  // or "unknown"
    Params params_snapshot;                   // the shared Params, read under a blocking lock
    std::shared_ptr<SharedPlayback> playback;
    std::shared_ptr<RingSlot> ring_slot;      // taken under the playback lock
    std::shared_ptr<SharedParams> params;
    std::shared_ptr<EngineHandle> engine;
    std::uint64_t stream_generation = 0;      // the value drawn from AUDIO_GENERATION
    std::uint32_t out_sr = 48000;
};

// The state the output stream's data callback owns for the life of the stream.
struct OutputCallbackState;

// Builds the state with every buffer in place; runs on the audio thread before the stream is
// built (allocates).
std::unique_ptr<OutputCallbackState> make_output_callback_state(OutputCallbackSetup setup);

// The output stream's data callback: fills `buffer` (interleaved stereo) with the next block.
ORVANE_REALTIME void on_output_data(OutputCallbackState& state, std::span<float> buffer);

}  // namespace orvane
