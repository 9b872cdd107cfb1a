#pragma once

// The data callback of a live input device: every block becomes one chunk of interleaved
// stereo samples, offered to the output side without ever waiting.

#include <cstdint>
#include <span>

#include "audio/audio_chunk.h"
#include "shared/bounded_channel.h"
#include "shared/realtime.h"

namespace orvane {

// Owned by the input stream's data callback for the life of the stream. The stream holds the
// only sender of the data channel, so dropping the stream closes the channel.
struct InputCallbackState {
    Sender<AudioChunk> data_tx;
    std::uint16_t channels = 2;  // of the input stream: 1 or 2, never 0
};

// Once per input block: one chunk, one non-blocking send. A chunk that finds the channel full
// or without a receiver is dropped; nothing is retried or reported. Allocates that one chunk.
ORVANE_REALTIME void on_input_data(InputCallbackState& state, std::span<const float> block);

// Left and right of every frame of `channels` (2 or more) samples; a short last frame of one
// sample gives right = left, further channels are ignored. Allocates the chunk it returns.
ORVANE_REALTIME AudioChunk collect_stereo_samples(std::span<const float> block, std::uint16_t channels);

// Every mono sample twice (left = right). Allocates the chunk it returns.
ORVANE_REALTIME AudioChunk collect_stereo_from_mono(std::span<const float> block);

}  // namespace orvane
