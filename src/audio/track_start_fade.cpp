/*
 * Shapes the start of each file track with a silence gate and then a linear fade-in. Both run on
 * the gate and fade_rem fields, which persist across callbacks. The gate runs first, so the fade
 * begins on the very block that opens the gate.
 */
#include "audio/track_start_fade.h"

#include <algorithm>
#include <cstdint>

#include "audio/callback_line.h"
#include "audio/file_lines.h"

namespace orvane {
namespace {

constexpr float gate_threshold = 0.001f;

ORVANE_REALTIME void apply_gate(OutputCallbackState& state, std::span<float> block) {
  if (!state.gate || block.empty()) return;
  // The peak is measured before any zeroing. The block that reaches the threshold is left as it is
  // and handed to the fade.
  if (peak(block) < gate_threshold) {
    std::fill(block.begin(), block.end(), 0.0f);
  } else {
    state.gate = false;
  }
}

ORVANE_REALTIME void apply_fade_in(OutputCallbackState& state, std::span<float> block) {
  // While the gate is closed, no fade frames are spent, so fade_rem waits for the opening block.
  if (state.fade_rem == 0 || state.gate) return;
  const std::uint64_t total = fade_in_frames(state.out_sr);
  // start is how far earlier blocks got into the fade. Example: with total 2,400 and fade_rem 400,
  // start is 2,000 and this block's gains run from 2,000/2,400 upward.
  const std::uint64_t start = state.fade_rem > total ? 0 : total - state.fade_rem;
  const std::uint64_t frames = block.size() / 2;
  // Only the first count frames are scaled; the rest of the block plays at full gain.
  const std::uint64_t count = std::min(frames, state.fade_rem);
  for (std::uint64_t i = 0; i < count; ++i) {
    const float gain = static_cast<float>(start + i) / static_cast<float>(total);
    block[2 * i] *= gain;
    block[2 * i + 1] *= gain;
  }
  state.fade_rem -= count;
}

}  // namespace

ORVANE_REALTIME void apply_track_start_fade(OutputCallbackState& state, std::span<float> block) {
  apply_gate(state, block);
  apply_fade_in(state, block);
  if (file_lines_due(state)) {
    CallbackLine()
        .text("[ORVANE] FILE-CB#").number(state.file_cb)
        .text(" peak_post_fade=").decimals(peak(block), 5)
        .text(" fade_rem=").number(state.fade_rem)
        .text(" gate=").flag(state.gate)
        .print();
  }
}

}  // namespace orvane
