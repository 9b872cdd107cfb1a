/*
 * Builds the output callback's state with every buffer already sized, and hands the ring consumer
 * back when the state is destroyed. make_output_callback_state moves the setup's channel and
 * shared handles in and sizes the fixed queues from the class constants. It also reserves the two
 * planar block vectors, so the callback has room to work without growing them. The destructor
 * returns any consumer the callback took to the ring slot.
 */
#include "audio/output_callback.h"
#include "audio/output_callback_state.h"

#include <cstdint>
#include <limits>
#include <utility>

#include "shared/diagnostics.h"

namespace orvane {

OutputCallbackState::~OutputCallbackState() {
  // The consumer goes back only when the callback actually holds one and a slot exists to take it;
  // otherwise nothing happens.
  if (consumer && ring_slot) ring_slot->give_back(std::move(*consumer));
}

std::unique_ptr<OutputCallbackState> make_output_callback_state(OutputCallbackSetup setup) {
  // The jitter buffer's room works out to 4 × 32,768 + 16,384 = 147,456 samples. ArrivalWatch gets
  // twice out_sr (96,000 at 48 kHz) and BacklogWatch gets out_sr. buffering starts true, so the
  // first callbacks output silence while the jitter buffer fills.
  auto state = std::unique_ptr<OutputCallbackState>(new OutputCallbackState{
      .data_rx = std::move(setup.data_rx),
      .device_name = escape_control_characters(setup.device_name),
      .last_block = std::vector<float>(OutputCallbackState::last_block_samples, 0.0f),
      .src_fifo = SampleFifo(OutputCallbackState::src_fifo_samples),
      .src_in = {std::vector<float>(Resampler::chunk_frames, 0.0f), std::vector<float>(Resampler::chunk_frames, 0.0f)},
      .src_out = {std::vector<float>(OutputCallbackState::src_out_frames, 0.0f),
                  std::vector<float>(OutputCallbackState::src_out_frames, 0.0f)},
      .pending = SampleFifo(OutputCallbackState::pending_room_samples),
      .left = {},
      .right = {},
      .resampler = std::nullopt,
      .params_snapshot = setup.params_snapshot,
      .playback = std::move(setup.playback),
      .ring_slot = std::move(setup.ring_slot),
      .params = std::move(setup.params),
      .engine = std::move(setup.engine),
      .cb_count = 0,
      .stream_generation = setup.stream_generation,
      .pb_lock_fails = 0,
      .file_cb = std::numeric_limits<std::uint64_t>::max(),
      .fade_rem = 0,
      .consumer = std::nullopt,
      .total_blocks = 0,
      .dev_cb = 0,
      .out_sr = setup.out_sr,
      .src_rate = 0,
      .file_hold = false,
      .gate = false,
      .file_active = false,
      .device_path_skipped = false,
      .buffering = true,
      .arrival_watch = ArrivalWatch(2 * std::uint64_t{setup.out_sr}),
      .backlog_watch = BacklogWatch(setup.out_sr),
  });
  // Both vectors start empty but reserve 4,096 frames, so resizing them up to that size later
  // reallocates nothing on the audio thread.
  state->left.reserve(OutputCallbackState::block_room_frames);
  state->right.reserve(OutputCallbackState::block_room_frames);
  return state;
}

}  // namespace orvane
