#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "shared/realtime.h"

namespace orvane {

// One diagnostic line of the output callback, built in place without allocating and written
// to standard error by print() with one write(2) of the whole line: no allocation, and no
// lock of the C library's stream. A line longer than the room is cut off.
class CallbackLine {
 public:
  ORVANE_REALTIME CallbackLine& text(std::string_view part);
  ORVANE_REALTIME CallbackLine& number(std::uint64_t value);
  ORVANE_REALTIME CallbackLine& decimals(double value, int places);
  ORVANE_REALTIME CallbackLine& flag(bool value);  // "true" or "false"

  ORVANE_REALTIME std::string_view view() const { return {characters_.data(), length_}; }

  // One write of the line and its line break.
  ORVANE_REALTIME void print();

 private:
  static constexpr std::size_t text_room = 511;  // and one place for the line break

  std::array<char, text_room + 1> characters_{};
  std::size_t length_ = 0;
};

// The largest absolute value in `samples`, ignoring NaN; 0 for none.
ORVANE_REALTIME float peak(std::span<const float> samples);

}  // namespace orvane
