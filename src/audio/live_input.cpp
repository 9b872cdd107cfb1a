#include "audio/live_input.h"

#include <algorithm>
#include <cstdint>

#include "audio/callback_line.h"

namespace orvane {
namespace {

ORVANE_REALTIME std::uint64_t pending_frames(const OutputCallbackState& state) { return state.pending.size() / 2; }

ORVANE_REALTIME void flush_stale_input(OutputCallbackState& state) {
  while (state.data_rx.try_recv()) {
  }
  state.pending.clear();
  state.buffering = true;
  CallbackLine().text("[ORVANE] file→device: flushed stale frames, re-buffering").print();
}

// Keeps the newest pending_limit_samples once more than one frame's worth above it waits.
ORVANE_REALTIME void trim_backlog(std::vector<float>& pending) {
  constexpr std::size_t limit = OutputCallbackState::pending_limit_samples;
  if (pending.size() <= limit + 1) return;
  const std::size_t excess = (pending.size() & ~std::size_t{1}) - limit;
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(excess));
}

// Takes every waiting chunk into `pending`; returns how many were taken. Trimming after each
// chunk keeps the same newest samples as one trim at the end, with less room needed.
ORVANE_REALTIME std::uint64_t drain_channel(OutputCallbackState& state) {
  std::uint64_t taken = 0;
  while (auto chunk = state.data_rx.try_recv()) {
    state.pending.insert(state.pending.end(), chunk->begin(), chunk->end());
    trim_backlog(state.pending);
    ++taken;
  }
  return taken;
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

// Still filling: true when the block stays silent.
ORVANE_REALTIME bool keep_buffering(OutputCallbackState& state, std::span<float> block, std::uint64_t frames) {
  if (pending_frames(state) < 4 * frames) {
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
      .text(" frames buffered (gate=").number(4 * frames)
      .text(") — opening")
      .print();
  return false;
}

ORVANE_REALTIME void give_block(OutputCallbackState& state, std::span<float> block, std::uint64_t frames) {
  if (pending_frames(state) < frames) {
    state.buffering = true;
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
  const auto end = state.pending.begin() + static_cast<std::ptrdiff_t>(block.size());
  std::copy(state.pending.begin(), end, block.begin());
  state.pending.erase(state.pending.begin(), end);
}

}  // namespace

ORVANE_REALTIME void play_live_input(OutputCallbackState& state, std::span<float> block) {
  const std::uint64_t frames = block.size() / 2;
  if (state.device_path_skipped) flush_stale_input(state);
  const std::uint64_t blocks_this_cb = drain_channel(state);
  state.total_blocks += blocks_this_cb;
  if (state.cb_count % 500 == 0) write_drain_line(state, blocks_this_cb);
  if (state.buffering && keep_buffering(state, block, frames)) return;
  give_block(state, block, frames);
}

}  // namespace orvane
