#include "audio/live_input.h"

#include <algorithm>
#include <cstdint>

#include "audio/callback_line.h"
#include "audio/jitter_levels.h"

namespace orvane {
namespace {

ORVANE_REALTIME std::uint64_t pending_frames(const OutputCallbackState& state) { return state.pending.size() / 2; }

ORVANE_REALTIME void flush_stale_input(OutputCallbackState& state) {
  while (state.data_rx.try_recv()) {
  }
  state.pending.clear();
  state.buffering = true;
  state.arrival_watch.drop_run();
  CallbackLine().text("[ORVANE] file→device: flushed stale frames, re-buffering").print();
}

// Appends one chunk and keeps the newest `limit` samples once more than one frame's worth
// above them waits. What the limit would cut anyway is dropped before it is copied, so that a
// chunk of any size fits the fixed room.
ORVANE_REALTIME void append_chunk(SampleFifo& pending, std::span<const float> chunk, std::size_t limit) {
  if (chunk.size() > limit + 1) {
    pending.clear();
    chunk = chunk.last(limit);
  }
  if (chunk.size() > pending.free_space()) pending.discard_front(chunk.size() - pending.free_space());
  pending.push(chunk);
  if (pending.size() > limit + 1) pending.discard_front((pending.size() & ~std::size_t{1}) - limit);
}

ORVANE_REALTIME JitterLevels levels_for(const OutputCallbackState& state, std::uint64_t frames) {
  return jitter_levels(frames, state.arrival_watch.longest_run(), state.arrival_watch.largest_chunk(),
                       OutputCallbackState::pending_limit_samples / 2, OutputCallbackState::pending_keep_samples / 2);
}

// Takes every waiting chunk into `pending`, keeping at most the limit for blocks of `frames`,
// and tells the arrival watch what came in; returns how many chunks were taken.
ORVANE_REALTIME std::uint64_t drain_channel(OutputCallbackState& state, std::uint64_t frames) {
  const std::size_t limit = 2 * levels_for(state, frames).limit;
  std::uint64_t taken = 0;
  std::uint64_t largest = 0;
  while (auto chunk = state.data_rx.try_recv()) {
    largest = std::max<std::uint64_t>(largest, chunk->size() / 2);
    append_chunk(state.pending, *chunk, limit);
    ++taken;
  }
  state.arrival_watch.note(taken, largest, frames);
  return taken;
}

// Drops the oldest frames beyond the newest `keep`.
ORVANE_REALTIME void keep_newest_frames(OutputCallbackState& state, std::uint64_t keep) {
  if (pending_frames(state) > keep) state.pending.discard_front(2 * (pending_frames(state) - keep));
}

ORVANE_REALTIME bool dev_line_due(std::uint64_t dev_cb) { return dev_cb < 6 || dev_cb % 500 == 0; }

ORVANE_REALTIME void write_drain_line(const OutputCallbackState& state, std::uint64_t blocks_this_cb) {
  CallbackLine()
      .text("[ORVANE] OUTPUT-CB #").number(state.cb_count)
      .text(": blocks_this_cb=").number(blocks_this_cb)
      .text(" total_blocks=").number(state.total_blocks)
      .text(" pending=").number(pending_frames(state))
      .text(" chan_len=").number(state.data_rx.size())
      .print();
}

// Still filling: true when the block stays silent. The buffer opens at its opening level once
// a few runs from one arrival to the next have been seen, so that the first burst of a long
// server period does not open it before its length is known, and keeps the newest frames of
// that level: what arrived before the output played (a new stream on an idle sink is pulled
// a second or two late) or while it stalled must not become delay, and the level lasts the
// longest run measured with the cushion to spare.
ORVANE_REALTIME bool keep_buffering(OutputCallbackState& state, std::span<float> block, std::uint64_t frames) {
  const JitterLevels levels = levels_for(state, frames);
  if (!state.arrival_watch.measured_enough() || pending_frames(state) < levels.open) {
    std::fill(block.begin(), block.end(), 0.0f);
    ++state.dev_cb;
    if (dev_line_due(state.dev_cb)) {
      CallbackLine()
          .text("[ORVANE] dev-input cb#").number(state.dev_cb)
          .text(": buffering pending=").number(pending_frames(state))
          .text("/").number(2 * frames)
          .text(" out_cb#").number(state.cb_count)
          .print();
    }
    return true;
  }
  state.buffering = false;
  CallbackLine()
      .text("[ORVANE] jitter buffer ready: ").number(pending_frames(state))
      .text(" frames buffered (gate=").number(levels.gate)
      .text(") — opening")
      .print();
  keep_newest_frames(state, levels.open);
  state.backlog_watch.restart(levels, state.arrival_watch.usual_run());
  return false;
}

ORVANE_REALTIME void give_block(OutputCallbackState& state, std::span<float> block, std::uint64_t frames) {
  if (pending_frames(state) < frames) {
    state.buffering = true;
    state.arrival_watch.drop_run();
    std::fill(block.begin(), block.end(), 0.0f);
    CallbackLine()
        .text("[ORVANE] jitter buffer underrun: ").number(pending_frames(state))
        .text(" frames < ").number(frames)
        .text(" needed — re-buffering")
        .print();
    return;
  }
  ++state.dev_cb;
  if (dev_line_due(state.dev_cb)) {
    CallbackLine()
        .text("[ORVANE] dev-input cb#").number(state.dev_cb)
        .text(": pending=").number(pending_frames(state))
        .text(" giving=").number(frames)
        .text(" need=").number(frames)
        .text(" out_cb#").number(state.cb_count)
        .print();
  }
  const JitterLevels levels = levels_for(state, frames);
  if (const std::uint64_t cut = state.backlog_watch.frames_to_cut(pending_frames(state), frames, levels,
                                                                       state.arrival_watch.usual_run())) {
    CallbackLine()
        .text("[ORVANE] jitter buffer backlog: ").number(pending_frames(state))
        .text(" frames stood above the cushion — cut to ").number(pending_frames(state) - cut)
        .print();
    state.pending.discard_front(2 * cut);
  }
  state.pending.pop(block);
}

}  // namespace

ORVANE_REALTIME void play_live_input(OutputCallbackState& state, std::span<float> block) {
  const std::uint64_t frames = block.size() / 2;
  if (state.device_path_skipped) flush_stale_input(state);
  const std::uint64_t blocks_this_cb = drain_channel(state, frames);
  state.total_blocks += blocks_this_cb;
  if (state.cb_count % 500 == 0) write_drain_line(state, blocks_this_cb);
  if (state.buffering && keep_buffering(state, block, frames)) return;
  give_block(state, block, frames);
}

}  // namespace orvane
