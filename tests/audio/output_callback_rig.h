#pragma once

// A real output callback state around real shared parts: a data channel the test feeds, a
// playback state with prebuffer rings the test fills, shared parameters and an engine handle.

#include <cmath>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audio_chunk.h"
#include "audio/audio_generation.h"
#include "audio/output_callback.h"
#include "audio/output_callback_state.h"
#include "shared/bounded_channel.h"
#include "shared/engine_handle.h"
#include "shared/shared_params.h"
#include "playback/playback_state.h"
#include "playback/prebuffer_ring.h"

namespace orvane::test {

// Holds a lock from a thread of its own for as long as it lives, so that the callback's try
// on the test thread finds it busy. `acquire` takes the lock and returns what holds it.
class HeldLock {
 public:
  template <class Acquire>
  explicit HeldLock(Acquire acquire) : thread_([this, acquire] {
      auto holder = acquire();
      locked_.set_value();
      release_future_.wait();
    }) {
    locked_.get_future().wait();
  }
  explicit HeldLock(std::mutex& mutex) : HeldLock([&mutex] { return std::unique_lock(mutex); }) {}
  ~HeldLock() {
    release_.set_value();
    thread_.join();
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  std::promise<void> locked_;
  std::promise<void> release_;
  std::shared_future<void> release_future_ = release_.get_future().share();
  std::thread thread_;
};

// A track that the test fills: the decoder's end of the ring and the session's done flag.
struct TestTrack {
  RingProducer producer;
  SharedFlag done;

  void push(const std::vector<float>& interleaved) { producer.push(interleaved); }
  void finish() { done->store(true, std::memory_order_release); }
};

inline std::vector<float> constant_frames(std::size_t frames, float value) {
  return std::vector<float>(2 * frames, value);
}

// A sine of `frequency` Hz at `rate`, the same on both channels.
inline std::vector<float> sine_frames(std::size_t frames, double frequency, std::uint32_t rate, float amplitude) {
  std::vector<float> samples(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto value = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / rate));
    samples[2 * i] = value;
    samples[2 * i + 1] = value;
  }
  return samples;
}

struct CallbackRig {
  explicit CallbackRig(std::uint32_t out_sr = 48000, std::shared_ptr<EngineHandle> engine_handle =
                                                         std::make_shared<EngineHandle>(nullptr))
      : engine(std::move(engine_handle)), out_sr(out_sr) {
    start_stream();
  }

  // A new output stream in place of the running one, as a device change makes it: the old
  // state is dropped first, then the new one is built with a new generation and data channel.
  void replace_stream() {
    state.reset();
    channel = make_bounded_channel<AudioChunk>(audio_data_channel_capacity);
    start_stream();
  }

  // A new output stream while the running one has not been dropped yet, as when its audio
  // thread was abandoned and ends later: the old state, still holding its ring, is handed back.
  std::unique_ptr<OutputCallbackState> start_stream_beside_running() {
    auto running = std::move(state);
    channel = make_bounded_channel<AudioChunk>(audio_data_channel_capacity);
    start_stream();
    return running;
  }

  void start_stream() {
    std::lock_guard lock(playback->mutex);
    state = make_output_callback_state(OutputCallbackSetup{
        .data_rx = std::move(channel.receiver),
        .device_name = "Test Output",
        .params_snapshot = params->params,
        .playback = playback,
        .ring_slot = playback->state.ring_slot,
        .params = params,
        .engine = engine,
        .stream_generation = AUDIO_GENERATION.fetch_add(1) + 1,
        .out_sr = out_sr,
    });
  }

  // One callback of `frames` frames; the buffer starts out full of junk.
  std::vector<float> run(std::size_t frames) {
    std::vector<float> buffer(2 * frames, 7.0f);
    on_output_data(*state, buffer);
    return buffer;
  }

  void send(AudioChunk chunk) { ASSERT_TRUE(channel.sender.try_send(std::move(chunk))); }

  // Queues `paths` entries and installs a playing session at `rate` for the entry at `index`
  // with a fresh ring in the slot, as the decoder does after buffering.
  TestTrack play_track(std::uint32_t rate, std::size_t entries = 1, std::size_t index = 0,
                       LoopMode loop = LoopMode::none) {
    auto ring = make_prebuffer_ring();
    DecodeSession session;
    session.sample_rate = rate;
    SharedFlag done = session.done;
    std::lock_guard lock(playback->mutex);
    PlaybackState& pb = playback->state;
    PlayQueue queue(entries);
    for (std::size_t i = 0; i < entries; ++i) queue[i].path = "/music/track" + std::to_string(i) + ".flac";
    pb.queue = share_queue(std::move(queue));
    pb.current_index = index;
    pb.loop_mode = loop;
    pb.session = std::move(session);
    pb.frames_played = 0;
    pb.pending_path.reset();
    pb.play_when_ready = false;
    pb.is_playing = true;
    pb.ring_slot->put(std::move(ring.consumer));
    return TestTrack{std::move(ring.producer), std::move(done)};
  }

  template <class Change>
  void with_playback(Change change) {
    std::lock_guard lock(playback->mutex);
    change(playback->state);
  }

  std::uint64_t frames_played() {
    std::lock_guard lock(playback->mutex);
    return playback->state.frames_played;
  }

  ChannelEnds<AudioChunk> channel = make_bounded_channel<AudioChunk>(audio_data_channel_capacity);
  std::shared_ptr<SharedPlayback> playback = make_shared_playback();
  std::shared_ptr<SharedParams> params = std::make_shared<SharedParams>();
  std::shared_ptr<EngineHandle> engine;
  std::uint32_t out_sr;
  std::unique_ptr<OutputCallbackState> state;
};

// What the callback writes for an input sample when the engine leaves the block alone.
inline float dry(float sample) {
  const float scaled = sample * 0.7079f;
  if (!std::isfinite(scaled)) return 0.0f;
  return scaled > 1.0f ? 1.0f : (scaled < -1.0f ? -1.0f : scaled);
}

// Live input whose every frame carries its own number, so that a dropped frame, a cut or an
// underrun shows in what is played.
inline constexpr double kFrameStep = 1.0 / 16777216.0;  // 2^-24: every frame number up to 2^24 is exact

inline float frame_value(std::uint64_t number) { return static_cast<float>(static_cast<double>(number) * kFrameStep); }

// The frame number a played sample carries (0 for silence).
inline std::uint64_t frame_number(float played) {
  return static_cast<std::uint64_t>(std::llround(played / (static_cast<double>(0.7079f) * kFrameStep)));
}

}  // namespace orvane::test
