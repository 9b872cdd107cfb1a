/*
 * Gives each delay ring its fixed storage and empties it; length stays 0 until the resize
 * succeeds, so a failed allocation leaves the line unprepared.
 */
#include "dsp/delay_line.h"

#include <algorithm>

namespace orvane::dsp {

void prepare_delay_line(DelayLine& line) {
  line.length = 0;
  line.write_index = 0;
  if (line.samples.size() != static_cast<std::size_t>(kDelayLineLength)) {
    line.samples.resize(kDelayLineLength);
  }
  line.length = kDelayLineLength;
  clear_delay_line(line);
}

void clear_delay_line(DelayLine& line) {
  std::fill(line.samples.begin(), line.samples.end(), 0.0f);
  line.write_index = 0;
}

}  // namespace orvane::dsp
