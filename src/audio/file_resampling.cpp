#include "audio/file_resampling.h"

#include <algorithm>
#include <new>
#include <optional>

#include "audio/callback_line.h"

namespace orvane {
namespace {

ORVANE_REALTIME void size_buffers_for(OutputCallbackState& state, std::size_t max_output_frames) {
  const std::size_t frames = std::max(OutputCallbackState::src_out_frames, max_output_frames);
  // Each side on its own: a failed allocation of the right one leaves the left one grown.
  if (state.src_out.left.size() < frames) state.src_out.left.assign(frames, 0.0f);
  if (state.src_out.right.size() < frames) state.src_out.right.assign(frames, 0.0f);
  // Room for two chunks' output, so a whole chunk always fits on top of a partly read one.
  state.src_fifo.reserve_empty(std::max(OutputCallbackState::src_fifo_samples, 4 * max_output_frames));
}

// Takes up to `frames` frames from the ring into the front of src_in; returns how many.
ORVANE_REALTIME std::size_t pop_planar(RingConsumer& consumer, PlanarBuffer& into, std::size_t frames) {
  constexpr std::size_t batch_frames = 128;
  float interleaved[2 * batch_frames];
  std::size_t taken = 0;
  while (taken < frames) {
    const std::size_t want = std::min(batch_frames, frames - taken);
    const std::size_t got = consumer.pop(std::span<float>(interleaved, 2 * want)) / 2;
    for (std::size_t i = 0; i < got; ++i) {
      into.left[taken + i] = interleaved[2 * i];
      into.right[taken + i] = interleaved[2 * i + 1];
    }
    taken += got;
    if (got < want) break;
  }
  return taken;
}

struct ConvertedChunk {
  std::uint64_t frames_taken = 0;
  bool final = false;  // the converter was flushed: the ring held the last frames of the file
};

// Converts the next chunk into src_fifo. Gives nothing when the decode still runs and less
// than a chunk is there: the block then waits for more instead of padding the music.
ORVANE_REALTIME std::optional<ConvertedChunk> convert_next_chunk(OutputCallbackState& state, bool done) {
  const std::uint64_t available = state.consumer ? state.consumer->available_frames() : 0;
  const bool whole_chunk = available >= Resampler::chunk_frames;
  if (!whole_chunk && !done) return std::nullopt;
  const std::size_t frames = whole_chunk ? Resampler::chunk_frames : static_cast<std::size_t>(available);
  const std::size_t taken = state.consumer ? pop_planar(*state.consumer, state.src_in, frames) : 0;
  std::span<const float> in_left(state.src_in.left.data(), whole_chunk ? Resampler::chunk_frames : taken);
  std::span<const float> in_right(state.src_in.right.data(), in_left.size());
  auto converted = whole_chunk ? state.resampler->process(in_left, in_right, state.src_out.left, state.src_out.right)
                               : state.resampler->finish(in_left, in_right, state.src_out.left, state.src_out.right);
  if (converted) state.src_fifo.push_planar(state.src_out.left, state.src_out.right, *converted);
  return ConvertedChunk{.frames_taken = taken, .final = !whole_chunk};
}

ORVANE_REALTIME FileRead discard_at_device_pace(OutputCallbackState& state, std::span<float> block) {
  FileRead read{.samples_written = block.size(), .frames_taken = 0};
  if (state.consumer) read.frames_taken = state.consumer->pop(block) / 2;
  std::fill(block.begin(), block.end(), 0.0f);
  return read;
}

// Builds the converter and makes room for its output. Without the memory for it there is no
// converter, as for a rate that cannot be converted, and no rate is remembered, so that the
// next track start tries again; the exception never reaches the sound server's C code.
ORVANE_REALTIME bool build_resampler(OutputCallbackState& state, std::uint32_t decoded_sr) {
  try {
    auto built = Resampler::create(decoded_sr, state.out_sr);
    if (!built) return false;
    size_buffers_for(state, built->max_output_frames());
    state.resampler.emplace(std::move(*built));
    return true;
  } catch (const std::bad_alloc&) {
    state.src_rate = 0;
    return false;
  }
}

}  // namespace

ORVANE_REALTIME void prepare_resampler(OutputCallbackState& state, std::uint32_t decoded_sr) {
  if (state.src_rate == decoded_sr) {
    if (state.resampler) state.resampler->reset();
    state.src_fifo.clear();
    return;
  }
  state.src_rate = decoded_sr;
  state.resampler.reset();
  state.src_fifo.clear();
  if (!build_resampler(state, decoded_sr)) return;
  CallbackLine()
      .text("[ORVANE] SRC init: ").number(decoded_sr)
      .text("→").number(state.out_sr)
      .text(" Hz ratio=").decimals(static_cast<double>(state.out_sr) / decoded_sr, 4)
      .print();
}

ORVANE_REALTIME FileRead read_resampled(OutputCallbackState& state, std::span<float> block, bool done) {
  if (!state.resampler) return discard_at_device_pace(state, block);
  FileRead read;
  bool flushed = false;  // at most one flush of the converter a block
  while (read.samples_written < block.size()) {
    const std::size_t still_needed = block.size() - read.samples_written;
    const std::size_t chunk_room = 2 * state.resampler->max_output_frames();
    while (state.src_fifo.size() < still_needed && state.src_fifo.free_space() >= chunk_room && !flushed) {
      const auto chunk = convert_next_chunk(state, done);
      if (!chunk) break;
      read.frames_taken += chunk->frames_taken;
      flushed = chunk->final;
    }
    const std::size_t popped = state.src_fifo.pop(block.subspan(read.samples_written));
    if (popped == 0) break;
    read.samples_written += popped;
  }
  return read;
}

}  // namespace orvane
