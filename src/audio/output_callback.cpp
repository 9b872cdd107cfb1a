/*
 * Runs once per output block. A stream whose generation is no longer current plays silence.
 * Otherwise the even part of the block is filled under the playback lock from the file, or left to
 * the live-input path when no track holds it, and file blocks are then faded at a track start.
 * file_active, file_hold and last_block carry over between callbacks.
 */
#include "audio/output_callback.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "audio/audio_generation.h"
#include "audio/block_output.h"
#include "audio/callback_line.h"
#include "audio/file_step.h"
#include "audio/live_input.h"
#include "audio/output_callback_state.h"
#include "audio/track_start_fade.h"

namespace orvane {
namespace {

// A newer stream has replaced this one: true when the block was silenced.
ORVANE_REALTIME bool silence_stale_stream(OutputCallbackState& state, std::span<float> buffer) {
  const std::uint64_t current = AUDIO_GENERATION.load();
  // The stream plays only while AUDIO_GENERATION still equals the value it started with; a draw by
  // any newer start silences it.
  if (current == state.stream_generation) return false;
  // Logs while cb_count is below 4 and then at every multiple of 200.
  if (state.cb_count < 4 || state.cb_count % 200 == 0) {
    CallbackLine()
        .text("[ORVANE] *** ZOMBIE OUTPUT CB #").number(state.cb_count)
        .text(" *** gen=").number(state.stream_generation)
        .text(" current=").number(current)
        .text(" device='").text(state.device_name)
        .text("' — outputting SILENCE")
        .print();
  }
  std::fill(buffer.begin(), buffer.end(), 0.0f);
  return true;
}

// The playback lock is busy: the last file block stands in once, then silence.
ORVANE_REALTIME void cover_busy_playback_lock(OutputCallbackState& state, std::span<float> block) {
  ++state.pb_lock_fails;
  std::fill(block.begin(), block.end(), 0.0f);
  if (!state.file_active) return;
  const std::size_t count = std::min(block.size(), state.last_block.size());
  std::copy(state.last_block.begin(), state.last_block.begin() + static_cast<std::ptrdiff_t>(count), block.begin());
  // Clearing last_block means that a second busy callback in a row is silent instead of repeating
  // the same block.
  std::fill(state.last_block.begin(), state.last_block.end(), 0.0f);
}

// Decides where the block comes from under the playback lock, and fills it when that is the
// file or silence.
ORVANE_REALTIME void take_playback_block(OutputCallbackState& state, std::span<float> block) {
  // try_to_lock: the callback never waits for the playback lock.
  std::unique_lock lock(state.playback->mutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    cover_busy_playback_lock(state, block);
    return;
  }
  PlaybackState& playback = state.playback->state;
  if (!playback.is_playing) {
    // While a track is pending or waits to play, file_hold keeps live input out of the silent
    // block.
    state.file_hold = playback.pending_path.has_value() || playback.play_when_ready;
    std::fill(block.begin(), block.end(), 0.0f);
    state.file_active = false;
  } else if (!playback.session) {
    state.file_hold = false;
    state.file_active = false;
  } else {
    run_file_step(state, playback, block);
    state.file_active = true;
    state.file_hold = false;
  }
}

}  // namespace

ORVANE_REALTIME void on_output_data(OutputCallbackState& state, std::span<float> buffer) {
  ++state.cb_count;
  if (silence_stale_stream(state, buffer)) return;
  if (state.cb_count % 100 == 0 && state.pb_lock_fails > 0) {
    CallbackLine()
        .text("[ORVANE] DIAG cb#").number(state.cb_count)
        .text(": pb_lock_fails=").number(state.pb_lock_fails)
        .print();
  }
  // An odd last sample belongs to no frame.
  if (buffer.size() % 2 != 0) buffer.back() = 0.0f;
  // Only whole frames are processed: a buffer of 5 samples gives a 4-sample block.
  const std::span<float> block = buffer.first(buffer.size() & ~std::size_t{1});

  take_playback_block(state, block);
  const bool skip_live_input = state.file_hold || state.file_active;
  if (!skip_live_input) play_live_input(state, block);
  // Remembered so that the next callback that does run live input first flushes what waited while
  // it was skipped.
  state.device_path_skipped = skip_live_input;
  if (state.file_active) apply_track_start_fade(state, block);
  process_and_output(state, block);
}

}  // namespace orvane
