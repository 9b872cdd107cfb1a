/*
 * Implements the ring slot's handoff of each decode's consumer end, and the transport steps that
 * load a track and move on at its end. Every RingSlot method takes the slot's own mutex; try_take
 * and try_clear only try it, so they never block. A consumer that is replaced or not kept is
 * destroyed after the mutex is released. load_current_track cancels the running decode, raises the
 * generation and posts the path for the decoder thread. advance_after_track_end picks the next
 * entry by loop mode and then calls it.
 */
#include "playback/playback_state.h"

#include <utility>

namespace orvane {

std::string_view loop_mode_name(LoopMode mode) {
  switch (mode) {
    case LoopMode::all:
      return "all";
    case LoopMode::one:
      return "one";
    case LoopMode::none:
      break;
  }
  return "none";
}

void RingSlot::put(RingConsumer consumer) {
  std::optional<RingConsumer> replaced;
  {
    std::lock_guard lock(mutex_);
    replaced = std::exchange(consumer_, std::move(consumer));
  }
  // `replaced` frees its ring here, outside the lock, when it was the last end.
}

std::optional<RingConsumer> RingSlot::try_take() {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return std::exchange(consumer_, std::nullopt);
}

bool RingSlot::try_clear() {
  std::optional<RingConsumer> dropped;
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  dropped = std::exchange(consumer_, std::nullopt);
  lock.unlock();
  return true;
}

void RingSlot::give_back(RingConsumer consumer) {
  // This is declared before the lock guard, so a consumer that is not kept is destroyed after the
  // mutex is released.
  std::optional<RingConsumer> unused(std::move(consumer));
  std::lock_guard lock(mutex_);
  if (!consumer_) consumer_ = std::exchange(unused, std::nullopt);
}

std::shared_ptr<SharedPlayback> make_shared_playback() { return std::make_shared<SharedPlayback>(); }

void load_current_track(PlaybackState& state) {
  std::string path = (*state.queue)[state.current_index].path;
  state.session.reset();
  state.is_playing = false;
  state.play_when_ready = false;
  state.frames_played = 0;
  state.entries_without_audio = 0;
  state.start_position = FromStart{};
  // This asks the running decode to stop; run_request clears the flag again when it takes the next
  // request.
  state.cancel_flag->store(true, std::memory_order_relaxed);
  // The new generation makes any request or session from an earlier decode stale.
  ++state.generation;
  state.pending_path = std::move(path);
  // A signal that is lost here is covered by the decoder thread's 500 ms wait.
  if (state.wake_tx) (void)state.wake_tx->try_send(Signal{});  // full or closed: ignored
}

bool track_has_ended(const PlaybackState& state, bool done, bool ring_empty) {
  if (!done || !ring_empty || !state.session) return false;
  // With frames_played at 0, a done decode with an empty ring has played nothing, so it counts as
  // ended only if it decoded no audio.
  return state.frames_played != 0 || state.session->decoded_nothing->load(std::memory_order_acquire);
}

void advance_after_track_end(PlaybackState& state) {
  const std::size_t length = state.queue->size();
  if (length == 0) {
    state.is_playing = false;
    return;
  }
  const bool ended_empty =
      state.session && state.session->decoded_nothing->load(std::memory_order_acquire);
  switch (state.loop_mode) {
    case LoopMode::none:
      if (state.current_index + 1 < length) {
        ++state.current_index;
        load_current_track(state);
        state.play_when_ready = true;
      } else {
        // On the last entry with looping off, that entry is reloaded and left stopped.
        load_current_track(state);
      }
      return;
    case LoopMode::all: {
      // A queue of nothing but files without audio would otherwise be opened round and
      // round for as long as the program runs.
      const std::size_t without_audio = ended_empty ? state.entries_without_audio + 1 : 0;
      state.current_index = (state.current_index + 1) % length;
      load_current_track(state);
      state.play_when_ready = without_audio < length;
      if (state.play_when_ready) state.entries_without_audio = without_audio;
      return;
    }
    case LoopMode::one:
      load_current_track(state);
      // An entry that decoded to nothing is reloaded but not played again.
      state.play_when_ready = !ended_empty;
      return;
  }
}

}  // namespace orvane
