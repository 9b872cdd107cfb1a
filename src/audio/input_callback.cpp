/*
 * Turns each input block into one interleaved stereo chunk, doubling mono samples or keeping the
 * first two samples of wider frames, and offers it to the data channel.
 */
#include "audio/input_callback.h"

#include <algorithm>

namespace orvane {

void on_input_data(InputCallbackState& state, std::span<const float> block) {
    AudioChunk chunk = state.channels == 1 ? collect_stereo_from_mono(block)
                                           : collect_stereo_samples(block, state.channels);
    // A failed send leaves the chunk with us; it is freed here.
    (void)state.data_tx.try_send(std::move(chunk));
}

AudioChunk collect_stereo_samples(std::span<const float> block, std::uint16_t channels) {
    const std::size_t frame_size = std::max<std::uint16_t>(channels, 1);
    // A short last frame still counts: 7 samples of 3 channels give 3 frames and a 6-sample chunk.
    const std::size_t frames = (block.size() + frame_size - 1) / frame_size;
    AudioChunk chunk;
    chunk.reserve(2 * frames);
    for (std::size_t start = 0; start < block.size(); start += frame_size) {
        const float left = block[start];
        // Right falls back to left when the frame has only one sample, whether from a short last
        // frame or from channels of 0 or 1.
        const float right = start + 1 < block.size() && frame_size > 1 ? block[start + 1] : left;
        chunk.push_back(left);
        chunk.push_back(right);
    }
    return chunk;
}

AudioChunk collect_stereo_from_mono(std::span<const float> block) {
    AudioChunk chunk;
    chunk.reserve(2 * block.size());
    for (const float sample : block) {
        chunk.push_back(sample);
        chunk.push_back(sample);
    }
    return chunk;
}

}  // namespace orvane
