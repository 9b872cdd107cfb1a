#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/resampler/polyphase_kernel.h"
#include "platform/resampler/sinc_table.h"
#include "shared/realtime.h"

namespace orvane {

// A windowed-sinc sample-rate converter for two planar channels that takes fixed chunks of
// input: 128 sinc taps, a pass band up to 0.925 of the lower rate's Nyquist frequency, a
// Blackman-Harris window squared, and a table of 128 points per input frame with linear
// interpolation between them.
//
// Output frame j is the input signal at time j × input_rate / output_rate, so the output is
// aligned with the input and carries no delay. Computing it needs lookahead_frames input frames
// beyond that time, so each chunk leaves the outputs of its last lookahead_frames frames for the
// next chunk, or for finish().
//
// create() allocates everything; process(), finish() and reset() never allocate, lock or throw
// and may run on the audio thread. One thread at a time uses an instance.
class Resampler {
public:
    static constexpr std::size_t chunk_frames = 1024;
    static constexpr std::size_t lookahead_frames = sinc_length / 2;

    // Both rates in Hz, from 1 to 768,000, neither more than 256 times the other.
    static std::expected<Resampler, std::string> create(std::uint32_t input_rate, std::uint32_t output_rate);

    std::uint32_t input_rate() const noexcept { return input_rate_; }
    std::uint32_t output_rate() const noexcept { return output_rate_; }

    // The most frames per channel that one call of process() or finish() writes: output
    // buffers of this size are never refused.
    std::size_t max_output_frames() const noexcept { return max_output_frames_; }

    // Converts one chunk of exactly chunk_frames frames per channel and returns the number of
    // frames written to the front of each output. Refuses (and changes nothing) when an input
    // is not chunk_frames long or an output is too short for this chunk's frames.
    ORVANE_REALTIME std::expected<std::size_t, std::string_view> process(std::span<const float> in_left,
                                                                         std::span<const float> in_right,
                                                                         std::span<float> out_left,
                                                                         std::span<float> out_right) noexcept;

    // Converts the last, possibly partial chunk of a stream (0 to chunk_frames frames per
    // channel) and everything still held back, so that the whole stream has given
    // ceil(input frames × output_rate / input_rate) frames; then starts over as after reset().
    // Refuses (and changes nothing) when the inputs differ in length or are longer than a
    // chunk, or an output is too short.
    ORVANE_REALTIME std::expected<std::size_t, std::string_view> finish(std::span<const float> in_left,
                                                                        std::span<const float> in_right,
                                                                        std::span<float> out_left,
                                                                        std::span<float> out_right) noexcept;

    // Forgets all past input: the next chunk is converted as the first of a new stream.
    ORVANE_REALTIME void reset() noexcept;

private:
    Resampler(std::uint32_t input_rate, std::uint32_t output_rate);

    ORVANE_REALTIME std::size_t outputs_before(std::size_t input_limit) const noexcept;
    ORVANE_REALTIME void load_input(std::span<const float> in_left, std::span<const float> in_right) noexcept;
    ORVANE_REALTIME void convert(std::size_t count, std::span<float> out_left, std::span<float> out_right) noexcept;
    ORVANE_REALTIME void drop_chunk() noexcept;

    std::uint32_t input_rate_;
    std::uint32_t output_rate_;
    std::size_t max_output_frames_;
    // The next output frame, whose time is buffer frame walk_.offset + lookahead_frames - 1
    // plus the fraction walk_.rem / walk_.denominator.
    PhaseWalk walk_;

    // Ready rows for groups of output frames, or a ready row per phase, when the output frames
    // fall on few distinct phases (every pair of common rates), else the interpolation table.
    TableKind table_kind_;
    AlignedFloats table_;
    PolyphaseKernel kernel_;

    // Each channel's input: the history the sinc still reaches, the current chunk, then
    // lookahead_frames zeros that stand for the input after a stream's end.
    std::vector<float> left_;
    std::vector<float> right_;
};

}  // namespace orvane
