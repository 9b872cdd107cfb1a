#pragma once

// The state that the output stream's data callback owns for the life of its stream. run_audio
// builds it with make_output_callback_state (output_callback.h), with every buffer in place.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/arrival_watch.h"
#include "audio/audio_chunk.h"
#include "audio/backlog_watch.h"
#include "audio/sample_fifo.h"
#include "shared/bounded_channel.h"
#include "shared/engine_handle.h"
#include "shared/params.h"
#include "shared/shared_params.h"
#include "platform/resampler/resampler.h"
#include "playback/playback_state.h"
#include "playback/prebuffer_ring.h"

namespace orvane {

// Two channels of one block, left and right.
struct PlanarBuffer {
  std::vector<float> left;
  std::vector<float> right;
};

struct OutputCallbackState {
  // Leaves the ring being played in the ring slot, so that the stream that replaces this one
  // plays the track on from there. Runs where the stream is dropped, never on the callback.
  ~OutputCallbackState();

  static constexpr std::size_t last_block_samples = 4096;
  static constexpr std::size_t src_fifo_samples = 32768;
  static constexpr std::size_t src_out_frames = 2400;
  static constexpr std::size_t block_room_frames = 4096;
  // The most the jitter buffer keeps, unless the server's period needs more (JitterLevels).
  static constexpr std::size_t pending_limit_samples = 32768;
  // The most the jitter buffer ever keeps: four times the limit, for periods of 8,192 frames and
  // more at 96 kHz.
  static constexpr std::size_t pending_keep_samples = 4 * pending_limit_samples;
  // The jitter buffer's room: what it keeps and the chunks of a few callbacks above it.
  static constexpr std::size_t pending_room_samples = pending_keep_samples + 16384;

  Receiver<AudioChunk> data_rx;     // live input chunks, interleaved stereo
  std::string device_name;          // control characters escaped; shown in the stale-stream line
  // The most recent file block, interleaved. Zeroed once it has stood in for a block after a
  // failed try of the playback lock, so that a long-busy lock repeats it once, then is silent.
  std::vector<float> last_block;
  SampleFifo src_fifo;              // converted file audio waiting to be played, interleaved
  PlanarBuffer src_in;              // one converter input chunk, 1,024 frames
  PlanarBuffer src_out;             // one chunk's converter output
  SampleFifo pending;               // the jitter buffer of live input, interleaved
  std::vector<float> left;          // the planar block handed to the engine
  std::vector<float> right;
  std::optional<Resampler> resampler;  // built at a track start whose rate differs from out_sr
  Params params_snapshot;
  std::shared_ptr<SharedPlayback> playback;
  std::shared_ptr<RingSlot> ring_slot;
  std::shared_ptr<SharedParams> params;
  std::shared_ptr<EngineHandle> engine;  // may be null or hold no engine
  std::uint64_t cb_count = 0;
  std::uint64_t stream_generation = 0;
  std::uint64_t pb_lock_fails = 0;
  std::uint64_t file_cb = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t fade_rem = 0;
  std::optional<RingConsumer> consumer;
  std::uint64_t total_blocks = 0;
  std::uint64_t dev_cb = 0;
  std::uint32_t out_sr = 0;
  std::uint32_t src_rate = 0;   // the input rate resampler was built (or tried) for
  bool file_hold = false;       // a track loads or waits to start: live input stays muted
  bool gate = false;            // the start-of-track silence gate is closed
  bool file_active = false;     // the most recent block came from the file path
  // The previous callback skipped the live-input path (file audio, a track loading or waiting,
  // a busy lock during either): live input that waited meanwhile is stale.
  bool device_path_skipped = false;
  bool buffering = true;        // the jitter buffer is filling and outputs silence
  ArrivalWatch arrival_watch;   // how live input comes in at the server's period
  BacklogWatch backlog_watch;   // finds a backlog that stands while the jitter buffer plays
};

}  // namespace orvane
