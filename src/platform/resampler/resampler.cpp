/*
 * Converts two-channel audio between two sample rates in fixed chunks, following one walk through
 * input time. create() checks the rates, and the constructor reduces their ratio into a PhaseWalk,
 * picks one of three table layouts from it, builds that table and selects the kernel that reads
 * it. process() copies a chunk behind the kept history and lets the kernel write every output
 * whose sinc fits in the buffered input. It then moves the history down and pulls the walk back by
 * a chunk. finish() does the same for a short last chunk, with zeros standing in for later input,
 * and then resets.
 */
#include "platform/resampler/resampler.h"

#include <algorithm>
#include <numeric>

namespace orvane {
namespace {

constexpr std::uint32_t highest_rate = 768'000;
constexpr std::uint64_t widest_ratio = 256;
constexpr double cutoff = 0.925;
// Up to this many phases (512 KB of weights) a ready row per phase beats interpolation.
constexpr std::uint64_t most_table_phases = 1024;
// Up to this many phases (1.2 MB of weights) groups of frames beat one frame at a time.
constexpr std::uint64_t most_group_phases = 512;

constexpr std::size_t history_frames = sinc_length - 1;
constexpr std::size_t first_chunk_frame = history_frames;
// Behind the lookahead, zeros for the further reach of a group of output frames.
constexpr std::size_t buffer_frames =
    history_frames + Resampler::chunk_frames + Resampler::lookahead_frames + (group_span - sinc_length);

constexpr std::string_view wrong_chunk = "the input chunk must hold 1024 frames per channel";
constexpr std::string_view wrong_final_chunk = "the final chunk must hold at most 1024 frames, the same in both channels";
constexpr std::string_view short_output = "the output buffer is too short for this chunk";

// Output frames per chunk, and after it, the held-back frames of a stream's end.
AlignedFloats build_table(TableKind kind, std::uint32_t input_rate, std::uint32_t output_rate,
                          const PhaseWalk& walk) {
    // The cutoff is relative to the input's Nyquist frequency, so lowering the rate narrows it by
    // output over input: 48000 to 44100 Hz gives 0.925 × 0.91875 ≈ 0.85, while raising it keeps
    // 0.925.
    AlignedFloats sinc = build_sinc_table(cutoff * std::min(1.0, static_cast<double>(output_rate) / input_rate));
    switch (kind) {
        case TableKind::interpolation:
            return sinc;
        case TableKind::phase:
            return build_phase_table(sinc, walk.denominator);
        case TableKind::groups:
            break;
    }
    // The groups case ends up here: the group table is built from the phase table, which is built
    // from the interpolation table.
    return build_group_table(build_phase_table(sinc, walk.denominator), walk.denominator, walk.step_whole,
                             walk.step_rem);
}

TableKind table_kind_for(const PhaseWalk& walk) {
    // Groups need few phases and a small whole step, so that every frame of a group fits in
    // group_span: 44100 to 48000 Hz gives 160 phases and a whole step of 0, so groups.
    if (walk.denominator <= most_group_phases && walk.step_whole <= widest_group_step) {
        return TableKind::groups;
    }
    return walk.denominator <= most_table_phases ? TableKind::phase : TableKind::interpolation;
}

// Output frames step input_rate / output_rate input frames on, in lowest terms.
PhaseWalk walk_for(std::uint32_t input_rate, std::uint32_t output_rate) {
    // Example: 48000 and 44100 Hz share 300, so each output moves 160/147 input frames on, giving
    // step_whole 1, step_rem 13 and denominator 147.
    const std::uint64_t common = std::gcd(input_rate, output_rate);
    const std::uint64_t step = input_rate / common;
    const std::uint64_t denominator = output_rate / common;
    return {.offset = 0, .rem = 0, .step_whole = step / denominator, .step_rem = step % denominator,
            .denominator = denominator};
}

std::size_t output_frames_bound(std::uint32_t input_rate, std::uint32_t output_rate) {
    const std::uint64_t input_span = Resampler::chunk_frames + Resampler::lookahead_frames;
    // Rounds up the outputs that one call can reach over a chunk plus the lookahead: 44100 to
    // 48000 Hz gives ceil(1088 × 48000 / 44100) = 1185.
    return static_cast<std::size_t>((input_span * output_rate + input_rate - 1) / input_rate);
}

}  // namespace

std::expected<Resampler, std::string> Resampler::create(std::uint32_t input_rate, std::uint32_t output_rate) {
    const auto valid = [](std::uint32_t rate) { return rate >= 1 && rate <= highest_rate; };
    if (!valid(input_rate) || !valid(output_rate)) {
        return std::unexpected("sample rates must lie between 1 and 768000 Hz, got " + std::to_string(input_rate) +
                               " and " + std::to_string(output_rate));
    }
    const std::uint64_t low = std::min(input_rate, output_rate);
    const std::uint64_t high = std::max(input_rate, output_rate);
    // Refuses, for example, 1000 and 256001 Hz, since 256 × 1000 = 256000.
    if (high > widest_ratio * low) {
        return std::unexpected("cannot convert between " + std::to_string(input_rate) + " and " +
                               std::to_string(output_rate) + " Hz: one is more than 256 times the other");
    }
    return Resampler(input_rate, output_rate);
}

// The initialisers run in the header's declaration order, so walk_ is ready when table_kind_for
// reads it, and table_kind_ is ready when build_table and select_polyphase_kernel read it.
Resampler::Resampler(std::uint32_t input_rate, std::uint32_t output_rate)
    : input_rate_(input_rate),
      output_rate_(output_rate),
      max_output_frames_(output_frames_bound(input_rate, output_rate)),
      walk_(walk_for(input_rate, output_rate)),
      table_kind_(table_kind_for(walk_)),
      table_(build_table(table_kind_, input_rate, output_rate, walk_)),
      kernel_(select_polyphase_kernel(table_kind_)),
      left_(buffer_frames),
      right_(buffer_frames) {
    reset();
}

void Resampler::reset() noexcept {
    std::fill(left_.begin(), left_.end(), 0.0f);
    std::fill(right_.begin(), right_.end(), 0.0f);
    // With the offset at lookahead_frames, the sinc centre of output 0 lies at buffer frame 64 +
    // 63 = 127, the first frame of a chunk. The output therefore starts aligned with the input,
    // and the zeroed history stands for silence before the stream.
    walk_.offset = lookahead_frames;
    walk_.rem = 0;
}

std::expected<std::size_t, std::string_view> Resampler::process(std::span<const float> in_left,
                                                                std::span<const float> in_right,
                                                                std::span<float> out_left,
                                                                std::span<float> out_right) noexcept {
    if (in_left.size() != chunk_frames || in_right.size() != chunk_frames) {
        return std::unexpected(wrong_chunk);
    }
    // Only outputs whose sinc ends inside this chunk are counted; the rest wait for the next
    // chunk's input.
    const std::size_t count = outputs_before(chunk_frames);
    if (out_left.size() < count || out_right.size() < count) {
        return std::unexpected(short_output);
    }
    // Nothing has changed up to here, so a refused call leaves the buffers and the walk as they
    // were.
    load_input(in_left, in_right);
    convert(count, out_left, out_right);
    drop_chunk();
    return count;
}

std::expected<std::size_t, std::string_view> Resampler::finish(std::span<const float> in_left,
                                                               std::span<const float> in_right,
                                                               std::span<float> out_left,
                                                               std::span<float> out_right) noexcept {
    // A final chunk may be empty: the count then covers only the outputs held back from the
    // previous chunk's last lookahead_frames frames.
    if (in_left.size() != in_right.size() || in_left.size() > chunk_frames) {
        return std::unexpected(wrong_final_chunk);
    }
    // The last output lies before the stream's end; the zeros after it stand for the input
    // beyond the end.
    const std::size_t count = outputs_before(in_left.size() + lookahead_frames);
    if (out_left.size() < count || out_right.size() < count) {
        return std::unexpected(short_output);
    }
    load_input(in_left, in_right);
    convert(count, out_left, out_right);
    // Clears the history and puts the walk back, so the next chunk begins a new stream.
    reset();
    return count;
}

std::size_t Resampler::outputs_before(std::size_t input_limit) const noexcept {
    // Positions are counted in 1/denominator of a frame, so they stay exact. First chunk at 44100
    // to 48000 Hz: position 64 × 160 = 10240, limit 1024 × 160 = 163840, step 147, so ceil(153600
    // / 147) = 1045 outputs. The last of them lies at input time 1044 × 147/160 ≈ 959.2, before
    // the chunk's held-back last 64 frames.
    const std::uint64_t step = walk_.step_whole * walk_.denominator + walk_.step_rem;
    const std::uint64_t position = walk_.offset * walk_.denominator + walk_.rem;
    const std::uint64_t limit = input_limit * walk_.denominator;
    return position < limit ? static_cast<std::size_t>((limit - position + step - 1) / step) : 0;
}

void Resampler::load_input(std::span<const float> in_left, std::span<const float> in_right) noexcept {
    const auto chunk_end = static_cast<std::ptrdiff_t>(first_chunk_frame + chunk_frames);
    std::copy(in_left.begin(), in_left.end(), left_.begin() + first_chunk_frame);
    std::copy(in_right.begin(), in_right.end(), right_.begin() + first_chunk_frame);
    // In process() the input fills the chunk and this fill is empty. In finish() the frames after
    // a short chunk are zeroed, so the previous chunk's samples are not read as input. Frames
    // after chunk_end are never written and stay zero from reset().
    const auto filled = static_cast<std::ptrdiff_t>(first_chunk_frame + in_left.size());
    std::fill(left_.begin() + filled, left_.begin() + chunk_end, 0.0f);
    std::fill(right_.begin() + filled, right_.begin() + chunk_end, 0.0f);
}

void Resampler::convert(std::size_t count, std::span<float> out_left, std::span<float> out_right) noexcept {
    // The kernel moves walk_ past the count frames it writes, and drop_chunk relies on that.
    kernel_(table_.data(), walk_, count, left_.data(), right_.data(), out_left.data(), out_right.data());
}

void Resampler::drop_chunk() noexcept {
    const auto keep_from = static_cast<std::ptrdiff_t>(chunk_frames);
    // Buffer frames 1024 to 1150, the chunk's last history_frames frames, move to the front. The
    // offset then drops by a chunk, so the walk still points at the same input.
    std::copy(left_.begin() + keep_from, left_.begin() + keep_from + history_frames, left_.begin());
    std::copy(right_.begin() + keep_from, right_.begin() + keep_from + history_frames, right_.begin());
    walk_.offset -= chunk_frames;
}

}  // namespace orvane
