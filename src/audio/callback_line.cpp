/*
 * Builds a standard-error diagnostic line in a fixed array. Each append writes just after length_
 * and stops at text_room, and print puts the line break into the one place kept beyond text_room.
 * Nothing here allocates or takes a stream lock, so the output callback can call it.
 */
#include "audio/callback_line.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include <unistd.h>

namespace orvane {

ORVANE_REALTIME CallbackLine& CallbackLine::text(std::string_view part) {
  const std::size_t room = text_room - length_;
  // Takes only what fits: with 500 characters used, a 20-character part copies 11, and later parts
  // copy nothing.
  const std::size_t count = part.size() < room ? part.size() : room;
  std::memcpy(characters_.data() + length_, part.data(), count);
  length_ += count;
  return *this;
}

ORVANE_REALTIME CallbackLine& CallbackLine::number(std::uint64_t value) {
  const auto result = std::to_chars(characters_.data() + length_, characters_.data() + text_room, value);
  // A number that does not fit makes to_chars report an error; length_ stays, so the whole number
  // is left out rather than cut off.
  if (result.ec == std::errc()) length_ = static_cast<std::size_t>(result.ptr - characters_.data());
  return *this;
}

ORVANE_REALTIME CallbackLine& CallbackLine::decimals(double value, int places) {
  const auto result = std::to_chars(characters_.data() + length_, characters_.data() + text_room, value,
                                    std::chars_format::fixed, places);
  if (result.ec == std::errc()) length_ = static_cast<std::size_t>(result.ptr - characters_.data());
  return *this;
}

ORVANE_REALTIME CallbackLine& CallbackLine::flag(bool value) { return text(value ? "true" : "false"); }

ORVANE_REALTIME void CallbackLine::print() {
  // length_ never passes text_room, so the break always has its place.
  characters_[length_] = '\n';
  // A line of at most 512 bytes goes out whole; only a signal can interrupt it.
  while (write(STDERR_FILENO, characters_.data(), length_ + 1) < 0 && errno == EINTR) {
  }
}

ORVANE_REALTIME float peak(std::span<const float> samples) {
  float largest = 0.0f;
  for (const float sample : samples) {
    const float magnitude = std::fabs(sample);
    if (magnitude > largest) largest = magnitude;  // NaN never compares larger
  }
  return largest;
}

}  // namespace orvane
