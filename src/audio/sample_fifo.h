#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "lib/realtime.h"

namespace orvane {

// A queue of interleaved samples with a fixed capacity: converted file audio waits here until
// the device asks for it. The storage is allocated once (and again only by reserve_empty);
// pushing and popping never allocate.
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

  // Moves up to out.size() samples from the front into `out`; returns how many.
  ORVANE_REALTIME std::size_t pop(std::span<float> out) {
    const std::size_t count = out.size() < size_ ? out.size() : size_;
    for (std::size_t i = 0; i < count; ++i) {
      out[i] = storage_[head_];
      head_ = wrap(head_ + 1);
    }
    size_ -= count;
    return count;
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
