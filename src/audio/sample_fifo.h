#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "shared/realtime.h"

namespace orvane {

// A queue of interleaved samples with a fixed capacity, kept as a ring: converted file audio
// and the jitter buffer's live input wait here until the device asks for them. The storage is
// allocated once (and again only by reserve_empty); pushing, popping and discarding never
// allocate and never move what waits.
class SampleFifo {
 public:
  explicit SampleFifo(std::size_t capacity) : storage_(capacity) {}

  // Gives the queue room for at least `capacity` samples and empties it. Allocates when it
  // grows: only where a new converter is built.
  void reserve_empty(std::size_t capacity) {
    if (capacity > storage_.size()) storage_.assign(capacity, 0.0f);
    clear();
  }

  ORVANE_REALTIME std::size_t size() const { return size_; }
  ORVANE_REALTIME std::size_t capacity() const { return storage_.size(); }
  ORVANE_REALTIME std::size_t free_space() const { return storage_.size() - size_; }
  ORVANE_REALTIME bool empty() const { return size_ == 0; }

  ORVANE_REALTIME void clear() {
    head_ = 0;
    size_ = 0;
  }

  // Appends the first `frames` frames of the planar pair, interleaved (left, right); frames
  // that do not fit are left out. Returns the frames appended.
  ORVANE_REALTIME std::size_t push_planar(std::span<const float> left, std::span<const float> right,
                                          std::size_t frames) {
    const std::size_t room = free_space() / 2;
    const std::size_t count = frames < room ? frames : room;
    std::size_t at = wrap(head_ + size_);
    for (std::size_t i = 0; i < count; ++i) {
      storage_[at] = left[i];
      at = wrap(at + 1);
      storage_[at] = right[i];
      at = wrap(at + 1);
    }
    size_ += 2 * count;
    return count;
  }

  // Appends as many of `samples` as fit, in order; returns how many.
  ORVANE_REALTIME std::size_t push(std::span<const float> samples) {
    const std::size_t count = std::min(samples.size(), free_space());
    const std::size_t tail = wrap(head_ + size_);
    const std::size_t first = std::min(count, storage_.size() - tail);
    std::copy_n(samples.begin(), first, storage_.begin() + static_cast<std::ptrdiff_t>(tail));
    std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(first), count - first, storage_.begin());
    size_ += count;
    return count;
  }

  // Moves up to out.size() samples from the front into `out`; returns how many.
  ORVANE_REALTIME std::size_t pop(std::span<float> out) {
    const std::size_t count = std::min(out.size(), size_);
    const std::size_t first = std::min(count, storage_.size() - head_);
    std::copy_n(storage_.begin() + static_cast<std::ptrdiff_t>(head_), first, out.begin());
    std::copy_n(storage_.begin(), count - first, out.begin() + static_cast<std::ptrdiff_t>(first));
    head_ = wrap(head_ + count);
    size_ -= count;
    return count;
  }

  // Forgets up to `count` samples from the front.
  ORVANE_REALTIME void discard_front(std::size_t count) {
    count = std::min(count, size_);
    head_ = wrap(head_ + count);
    size_ -= count;
  }

 private:
  ORVANE_REALTIME std::size_t wrap(std::size_t index) const {
    return index >= storage_.size() ? index - storage_.size() : index;
  }

  std::vector<float> storage_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

}  // namespace orvane
