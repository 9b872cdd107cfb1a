#pragma once

#include <algorithm>
#include <cstdint>

#include "shared/realtime.h"

namespace orvane {

// Measures how live input reaches the jitter buffer, as the sound server's period makes it:
// the longest run of output callbacks with no arrival (in frames asked for) and the largest
// chunk that arrived. At the default period a chunk comes every other callback or so; when the
// server works in periods of 4,096 or 8,192 frames the output callback runs many times back
// to back and the input comes a period's chunks at a time, followed by a run as long. What one
// drain takes in all is no measure: after a stall or a late start it holds the backlog.
//
// Both follow the period as it changes: each is the largest of the current and the previous
// stretch of `memory_frames` frames of output. A run counts from an arrival to the next one;
// a run that ended in an underrun is not counted (an input that stopped for a while says
// nothing about the server's period), nor one across a flush. Beside the longest run it keeps
// the usual one, the longest but one: a run longer than all others is one late arrival (a
// server that settles after a new stream starts holds the input back once), not the period.
class ArrivalWatch {
 public:
  explicit ArrivalWatch(std::uint64_t memory_frames) : memory_frames_(memory_frames) {}

  // One callback of `frames` frames took `chunks` chunks from the data channel, the largest
  // of them `largest_chunk` frames long.
  ORVANE_REALTIME void note(std::uint64_t chunks, std::uint64_t largest_chunk, std::uint64_t frames) {
    if (chunks > 0) {
      if (run_open_) {
        runs_.current.add(run_frames_);
        if (runs_measured_ < kRunsToOpen) ++runs_measured_;
      }
      run_open_ = true;
      run_frames_ = 0;
      chunks_.current = std::max(chunks_.current, largest_chunk);
    } else if (run_open_) {
      run_frames_ += frames;
    }
    stretch_frames_ += frames;
    if (stretch_frames_ >= memory_frames_) {
      stretch_frames_ = 0;
      runs_.roll();
      chunks_.roll();
    }
  }

  // The buffer ran dry, or what waited was thrown away: the run in progress is not measured.
  ORVANE_REALTIME void drop_run() {
    run_open_ = false;
    run_frames_ = 0;
  }

  // True once three whole runs have been seen: with input at one block per callback, by the
  // fourth callback.
  ORVANE_REALTIME bool measured_enough() const { return runs_measured_ >= kRunsToOpen; }

  // The longest run lately, or the one in progress when that is longer.
  ORVANE_REALTIME std::uint64_t longest_run() const { return std::max(runs().longest, run_frames_); }

  // The longest run lately but one: how long the input stays away as a rule.
  ORVANE_REALTIME std::uint64_t usual_run() const { return runs().usual; }

  ORVANE_REALTIME std::uint64_t largest_chunk() const { return std::max(chunks_.current, chunks_.previous); }

 private:
  static constexpr unsigned kRunsToOpen = 3;

  // Each measure is kept for the current stretch and the one before.
  template <class Value>
  struct Stretches {
    Value current{};
    Value previous{};
    ORVANE_REALTIME void roll() {
      previous = current;
      current = Value{};
    }
  };

  // The two longest runs of a stretch.
  struct LongestRuns {
    std::uint64_t longest = 0;
    std::uint64_t usual = 0;
    ORVANE_REALTIME void add(std::uint64_t run) {
      if (run > longest) {
        usual = longest;
        longest = run;
      } else if (run > usual) {
        usual = run;
      }
    }
  };

  // The two longest runs of both stretches.
  ORVANE_REALTIME LongestRuns runs() const {
    const LongestRuns& a = runs_.current;
    const LongestRuns& b = runs_.previous;
    return {std::max(a.longest, b.longest), std::max(std::min(a.longest, b.longest), std::max(a.usual, b.usual))};
  }

  std::uint64_t memory_frames_;
  std::uint64_t stretch_frames_ = 0;
  std::uint64_t run_frames_ = 0;
  unsigned runs_measured_ = 0;
  bool run_open_ = false;
  Stretches<LongestRuns> runs_;
  Stretches<std::uint64_t> chunks_;
};

}  // namespace orvane
