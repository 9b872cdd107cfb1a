#pragma once

// The prebuffer ring: a single-producer single-consumer ring of interleaved stereo float
// samples. The decoder thread owns the RingProducer, the output callback the RingConsumer;
// the ring is freed when both ends are gone. One allocation holds the positions and the
// storage, which is left uninitialised.
//
// Positions run from 0 to 2 * capacity - 1, so a full ring and an empty ring differ. The
// producer stores samples, then publishes its write position (release); the consumer reads
// the write position (acquire) before it loads samples and publishes its read position
// (release) after it has loaded them; the producer reads the read position with acquire.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "shared/realtime.h"

namespace orvane {

class PrebufferRing {
 public:
  static constexpr std::uint64_t capacity = 960'000;  // 10 s of stereo at 48 kHz
  static constexpr std::uint64_t capacity_frames = capacity / 2;

  PrebufferRing() {}  // the storage stays uninitialised

  static constexpr std::uint64_t advance(std::uint64_t position, std::uint64_t count) {
    const std::uint64_t next = position + count;
    return next >= 2 * capacity ? next - 2 * capacity : next;
  }

  static constexpr std::uint64_t fill(std::uint64_t write, std::uint64_t read) {
    return write >= read ? write - read : write - read + 2 * capacity;
  }

  static constexpr std::uint64_t index(std::uint64_t position) {
    return position < capacity ? position : position - capacity;
  }

  alignas(128) std::atomic<std::uint64_t> read_position{0};
  alignas(128) std::atomic<std::uint64_t> write_position{0};
  alignas(128) float samples[capacity];
};

// The decoder's end. Used by one thread only.
class RingProducer {
 public:
  explicit RingProducer(std::shared_ptr<PrebufferRing> ring) : ring_(std::move(ring)) {}

  // Samples that can be written now (reloads the read position).
  std::uint64_t free_space() {
    cached_read_ = ring_->read_position.load(std::memory_order_acquire);
    return PrebufferRing::capacity - PrebufferRing::fill(write_, cached_read_);
  }

  // Writes as many leading samples of `samples` as fit, publishes them once and returns
  // how many were written.
  std::size_t push(std::span<const float> samples) {
    std::uint64_t room = PrebufferRing::capacity - PrebufferRing::fill(write_, cached_read_);
    if (room < samples.size()) room = free_space();
    const std::size_t count = samples.size() < room ? samples.size() : static_cast<std::size_t>(room);
    const std::uint64_t at = PrebufferRing::index(write_);
    const std::size_t before_end = std::min<std::size_t>(count, PrebufferRing::capacity - at);
    std::copy_n(samples.data(), before_end, ring_->samples + at);
    std::copy_n(samples.data() + before_end, count - before_end, ring_->samples);
    write_ = PrebufferRing::advance(write_, count);
    ring_->write_position.store(write_, std::memory_order_release);
    return count;
  }

  // Pushes one sample; false when the ring is full.
  bool push(float sample) { return push(std::span<const float>(&sample, 1)) == 1; }

 private:
  std::shared_ptr<PrebufferRing> ring_;
  std::uint64_t cached_read_ = 0;
  std::uint64_t write_ = 0;
};

// The output callback's end. Used by one thread only; never waits and never allocates
// (dropping the last end frees the ring).
class RingConsumer {
 public:
  explicit RingConsumer(std::shared_ptr<PrebufferRing> ring) : ring_(std::move(ring)) {}

  // Samples available now (reloads the write position).
  ORVANE_REALTIME std::uint64_t available() {
    cached_write_ = ring_->write_position.load(std::memory_order_acquire);
    return PrebufferRing::fill(cached_write_, read_);
  }

  ORVANE_REALTIME std::uint64_t available_frames() { return available() / 2; }

  ORVANE_REALTIME bool empty() { return available() == 0; }

  // Takes one sample, or gives 0 when the ring is empty.
  ORVANE_REALTIME float pop() {
    float sample = 0.0f;
    pop(std::span<float>(&sample, 1));
    return sample;
  }

  // Takes up to `out.size()` samples into `out`; returns how many were taken.
  ORVANE_REALTIME std::size_t pop(std::span<float> out) {
    std::uint64_t held = PrebufferRing::fill(cached_write_, read_);
    if (held < out.size()) held = available();
    const std::size_t count = out.size() < held ? out.size() : static_cast<std::size_t>(held);
    const std::uint64_t at = PrebufferRing::index(read_);
    const std::size_t before_end = std::min<std::size_t>(count, PrebufferRing::capacity - at);
    std::copy_n(ring_->samples + at, before_end, out.data());
    std::copy_n(ring_->samples, count - before_end, out.data() + before_end);
    read_ = PrebufferRing::advance(read_, count);
    ring_->read_position.store(read_, std::memory_order_release);
    return count;
  }

 private:
  std::shared_ptr<PrebufferRing> ring_;
  std::uint64_t cached_write_ = 0;
  std::uint64_t read_ = 0;
};

struct RingEnds {
  RingProducer producer;
  RingConsumer consumer;
};

// A fresh, empty ring and its two ends.
inline RingEnds make_prebuffer_ring() {
  auto ring = std::make_shared<PrebufferRing>();
  return RingEnds{RingProducer(ring), RingConsumer(ring)};
}

}  // namespace orvane
