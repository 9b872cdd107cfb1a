#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "audio/jitter_levels.h"
#include "shared/realtime.h"

namespace orvane {

// Tells a standing backlog in the playing jitter buffer from arrival jitter. Before every
// block it is given the frames waiting; over windows of a quarter second of output, or of four
// bursts when the server's period makes them longer, it keeps the fewest. When even the
// fewest stayed above the backlog level for a whole window, that excess is delay that will
// not drain by itself (a stream pulled late, an output stall, a drifting clock), and the
// fewest is brought back to the cushion: at most one cut a second, and never in the first
// second after the buffer opened. Measuring the cut from the fewest, not from what waits at
// that moment, keeps it clear of the swing: what waits after the cut is never below the
// cushion.
//
// What the buffer opened with is no backlog. A sound server that settles after a new stream
// starts holds the input back once, and the buffer opens sized for that run; once the run is
// forgotten the levels come down and the fill would stand above them. So as long as the input
// comes as it did at the opening (its usual run no shorter), the backlog level is at least the
// one the buffer opened under; once the usual run is shorter, the server's period has come
// down, and what was kept for the longer one is shed.
class BacklogWatch {
 public:
  explicit BacklogWatch(std::uint32_t out_sr) : least_window_frames_(out_sr / 4), cut_spacing_frames_(out_sr) {}

  // The jitter buffer has just opened (or reopened) at `levels`, with the input's usual run
  // (see ArrivalWatch) `usual_run` frames long.
  ORVANE_REALTIME void restart(const JitterLevels& levels, std::uint64_t usual_run) {
    fewest_waiting_ = std::numeric_limits<std::uint64_t>::max();
    window_given_ = 0;
    given_since_cut_ = 0;
    opened_backlog_above_ = levels.backlog_above;
    opened_usual_run_ = usual_run;
  }

  // A block of `frames` is about to be given from `waiting` frames, at `levels` with the usual
  // run `usual_run`: how many of the oldest frames to drop first (0 for none).
  ORVANE_REALTIME std::uint64_t frames_to_cut(std::uint64_t waiting, std::uint64_t frames, const JitterLevels& levels,
                                              std::uint64_t usual_run) {
    if (waiting < fewest_waiting_) fewest_waiting_ = waiting;
    window_given_ += frames;
    given_since_cut_ += frames;
    if (window_given_ < std::max(least_window_frames_, 4 * levels.burst)) return 0;
    const std::uint64_t fewest = fewest_waiting_;
    fewest_waiting_ = std::numeric_limits<std::uint64_t>::max();
    window_given_ = 0;
    if (fewest <= backlog_above(levels, usual_run) || given_since_cut_ < cut_spacing_frames_) return 0;
    given_since_cut_ = 0;
    return fewest - levels.cushion;
  }

 private:
  ORVANE_REALTIME std::uint64_t backlog_above(const JitterLevels& levels, std::uint64_t usual_run) const {
    if (usual_run < opened_usual_run_) return levels.backlog_above;
    return std::max(levels.backlog_above, opened_backlog_above_);
  }

  std::uint64_t least_window_frames_;
  std::uint64_t cut_spacing_frames_;
  std::uint64_t fewest_waiting_ = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t window_given_ = 0;
  std::uint64_t given_since_cut_ = 0;
  std::uint64_t opened_backlog_above_ = 0;
  std::uint64_t opened_usual_run_ = 0;
};

}  // namespace orvane
