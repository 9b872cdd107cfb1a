#include "audio/file_step.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>

#include "audio/callback_line.h"
#include "audio/file_lines.h"
#include "audio/file_resampling.h"

namespace orvane {
namespace {

ORVANE_REALTIME void start_track(OutputCallbackState& state, std::uint32_t decoded_sr) {
  state.file_cb = 0;
  std::fill(state.last_block.begin(), state.last_block.end(), 0.0f);
  state.gate = true;
  state.fade_rem = fade_in_frames(state.out_sr);
  // Converted audio left from a track that was cut off never belongs to this one.
  state.src_fifo.clear();
  if (decoded_sr != state.out_sr) prepare_resampler(state, decoded_sr);
  if (state.ring_slot) {
    if (auto newest = state.ring_slot->try_take()) state.consumer = std::move(newest);
  }
  CallbackLine()
      .text("[ORVANE] track-start: ring=").flag(state.consumer.has_value())
      .text(" decoded_sr=").number(decoded_sr)
      .print();
}

// A stream that starts while a track plays (a new device, or a new default device) holds no
// ring yet: it takes the one its predecessor left in the slot and plays on from there.
ORVANE_REALTIME void take_over_track(OutputCallbackState& state, std::uint32_t decoded_sr) {
  if (state.consumer || !state.ring_slot) return;
  auto left_behind = state.ring_slot->try_take();
  if (!left_behind) return;
  state.consumer = std::move(left_behind);
  if (decoded_sr != state.out_sr) prepare_resampler(state, decoded_sr);
}

ORVANE_REALTIME FileRead read_equal_rate(OutputCallbackState& state, std::span<float> block) {
  if (!state.consumer) return {};
  const std::size_t samples = state.consumer->pop(block);
  return FileRead{.samples_written = samples, .frames_taken = samples / 2};
}

// The part of the block that the ring could not give. While the decode runs, the previous
// block's samples at the same positions stand in; once it is done the track is over and the
// rest is silence.
ORVANE_REALTIME void fill_shortfall(const OutputCallbackState& state, std::span<float> block, std::size_t from,
                                    bool done) {
  std::size_t at = from;
  if (!done) {
    const std::size_t repeat_end = std::min(block.size(), state.last_block.size());
    for (; at < repeat_end; ++at) block[at] = state.last_block[at];
  }
  std::fill(block.begin() + static_cast<std::ptrdiff_t>(at), block.end(), 0.0f);
}

ORVANE_REALTIME void keep_as_last_block(OutputCallbackState& state, std::span<const float> block) {
  const std::size_t count = std::min(block.size(), state.last_block.size());
  std::copy(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(count), state.last_block.begin());
}

// A stream that joins a playing track without getting its ring (the slot was busy, or the
// stream before this one still holds the ring) cannot tell what is left: it tries again next
// block. Only at a track start does the lack of a ring mean that nothing was decoded.
ORVANE_REALTIME bool nothing_left_to_play(OutputCallbackState& state, bool track_start) {
  if (!state.consumer) return track_start;
  return state.consumer->empty() && state.src_fifo.empty();
}

}  // namespace

ORVANE_REALTIME void run_file_step(OutputCallbackState& state, PlaybackState& playback, std::span<float> block) {
  const DecodeSession& session = *playback.session;
  const bool done = session.done->load(std::memory_order_acquire);
  const std::uint32_t decoded_sr = session.sample_rate;
  const std::uint64_t frames_needed = block.size() / 2;
  const bool track_start = playback.frames_played == 0;
  if (!track_start && state.file_cb != std::numeric_limits<std::uint64_t>::max()) ++state.file_cb;
  if (track_start) {
    start_track(state, decoded_sr);
  } else {
    take_over_track(state, decoded_sr);
  }

  const std::uint64_t avail = state.consumer ? state.consumer->available_frames() : 0;
  const bool equal_rates = decoded_sr == state.out_sr;
  if (equal_rates && track_start) {
    CallbackLine()
        .text("[ORVANE] playback fast-path (ring): decoded_sr=").number(decoded_sr)
        .text(" == out_sr=").number(state.out_sr)
        .text(" frames_needed=").number(frames_needed)
        .text(" avail=").number(avail)
        .print();
  }
  const FileRead read = equal_rates ? read_equal_rate(state, block) : read_resampled(state, block, done);
  if (read.samples_written < block.size()) fill_shortfall(state, block, read.samples_written, done);
  playback.frames_played += read.frames_taken;
  keep_as_last_block(state, block);

  if (file_lines_due(state)) {
    const std::size_t peak_samples = std::min(block.size(), OutputCallbackState::last_block_samples);
    CallbackLine()
        .text("[ORVANE] FILE-CB#").number(state.file_cb)
        .text(" pos=").number(playback.frames_played)
        .text(" avail=").number(avail)
        .text(" fn=").number(frames_needed)
        .text(" sr=").number(decoded_sr)
        .text("→").number(state.out_sr)
        .text(" path=").text(equal_rates ? "FAST" : "SRC")
        .text("/RING staged=").number(state.src_fifo.size())
        .text(" peak_pre_fade=").decimals(peak(block.first(peak_samples)), 5)
        .print();
  }
  if (track_has_ended(playback, done, nothing_left_to_play(state, track_start))) advance_after_track_end(playback);
}

}  // namespace orvane
