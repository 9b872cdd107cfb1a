// Live input as a real input stream delivers it: chunks of 1,024 frames, one per chunk period
// of the input's clock, into an output that asks for a hundredth of a second per callback.
// Every frame carries its own number, so that a dropped frame, a cut or an underrun shows.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output_callback_rig.h"

namespace orvane::test {
namespace {

constexpr std::size_t kChunkFrames = 1024;

struct Schedule {
  std::uint32_t rate = 48000;
  double seconds = 20.0;
  double input_clock = 1.0;   // the input's clock against the output's: 1.01 runs 1 % fast
  bool jitter = false;        // each chunk late by up to one chunk period
  double late_from_third = 0.0;  // chunk periods by which the third chunk and all after it are late
  double stall_at = -1.0;     // the output stops asking for this long, from then on
  double stall_seconds = 0.0;
};

struct Cut {
  double at;                  // output seconds
  std::uint64_t frames;
};

struct Playout {
  std::optional<double> opened_at;
  std::vector<double> underruns;    // silent callbacks after the opening, output seconds
  std::vector<Cut> cuts;            // frames skipped while playing
  std::vector<std::uint64_t> behind;  // per callback after the opening: frames sent but not yet played
  std::vector<double> at;             // the output seconds of each entry of `behind`
  std::string fault;                  // a sample that is no frame of the input
};

// When each chunk's last frame has been captured and the chunk handed on, in seconds. With
// jitter, a chunk waits for the server's next fragment to complete it: late by up to a
// chunk period, by an amount that holds while the fragments keep their phase against the
// chunks and changes when they slip (a fragment a frame short), here every 20 chunks or so.
std::vector<double> arrival_times(const Schedule& schedule, std::size_t chunks) {
  std::mt19937 random(20);
  const double period = kChunkFrames / (schedule.rate * schedule.input_clock);
  std::uniform_real_distribution<double> any_lateness(0.0, period);
  std::bernoulli_distribution slips(1.0 / 20);
  double lateness = 0.0;
  std::vector<double> times;
  double previous = 0.0;
  for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
    if (schedule.jitter && slips(random)) lateness = any_lateness(random);
    double time = (static_cast<double>(chunk) + 1) * period + lateness;
    if (chunk >= 2) time += schedule.late_from_third * period;
    time = std::max(time, previous);  // a chunk never overtakes the one before
    times.push_back(time);
    previous = time;
  }
  return times;
}

Playout play(const Schedule& schedule) {
  CallbackRig rig(schedule.rate);
  const std::size_t block = schedule.rate / 100;
  const double input_seconds = schedule.seconds + schedule.stall_seconds;
  const auto chunks = static_cast<std::size_t>(input_seconds * schedule.rate * schedule.input_clock / kChunkFrames) + 2;
  const std::vector<double> arrivals = arrival_times(schedule, chunks);
  Playout run;
  std::size_t sent = 0;
  std::uint64_t last_played = 0;
  // The device plays `rate` frames a second, in blocks of block frames.
  const auto callbacks = static_cast<std::size_t>(schedule.seconds * schedule.rate / block);
  for (std::size_t cb = 0; cb < callbacks; ++cb) {
    double now = static_cast<double>(cb * block) / schedule.rate;
    if (schedule.stall_at >= 0 && now >= schedule.stall_at) now += schedule.stall_seconds;
    while (sent < chunks && arrivals[sent] <= now) {
      AudioChunk chunk(2 * kChunkFrames);
      for (std::size_t frame = 0; frame < kChunkFrames; ++frame)
        chunk[2 * frame] = chunk[2 * frame + 1] = frame_value(sent * kChunkFrames + frame + 1);
      rig.send(std::move(chunk));
      ++sent;
    }
    const auto played = rig.run(block);
    if (played.front() == 0.0f) {
      if (run.opened_at) run.underruns.push_back(now);
      continue;
    }
    if (!run.opened_at) run.opened_at = now;
    for (std::size_t frame = 0; frame < block; ++frame) {
      const std::uint64_t number = frame_number(played[2 * frame]);
      if (played[2 * frame] != dry(frame_value(number)) || played[2 * frame + 1] != played[2 * frame]) {
        if (run.fault.empty()) run.fault = "callback " + std::to_string(cb) + " frame " + std::to_string(frame);
      }
      if (last_played != 0 && number != last_played + 1) run.cuts.push_back({now, number - last_played - 1});
      last_played = number;
    }
    run.behind.push_back(sent * kChunkFrames - last_played);
    run.at.push_back(now);
  }
  return run;
}

std::string seconds_list(const std::vector<double>& times) {
  std::string text;
  for (std::size_t i = 0; i < times.size() && i < 8; ++i) text += " " + std::to_string(times[i]);
  return text;
}

std::string cuts_list(const std::vector<Cut>& cuts) {
  std::string text;
  for (std::size_t i = 0; i < cuts.size() && i < 8; ++i)
    text += " " + std::to_string(cuts[i].frames) + "@" + std::to_string(cuts[i].at);
  return text;
}

// The output rates from Bluetooth headsets to studio devices.
const auto kRates = testing::Values(8000u, 16000u, 22050u, 44100u, 48000u, 96000u);

std::string rate_name(const testing::TestParamInfo<std::uint32_t>& info) {
  return std::to_string(info.param) + "Hz";
}

class SteadyInput : public testing::TestWithParam<std::uint32_t> {};

TEST_P(SteadyInput, ChunksOnScheduleAndLateChunksPlayEveryFrameWithoutAnUnderrun) {
  for (const bool jitter : {false, true}) {
    SCOPED_TRACE(jitter ? "chunks up to a chunk period late" : "chunks on schedule");
    const Playout run = play({.rate = GetParam(), .jitter = jitter});
    ASSERT_TRUE(run.opened_at.has_value()) << "the buffer never opened";
    EXPECT_EQ(run.fault, "");
    EXPECT_TRUE(run.underruns.empty()) << run.underruns.size() << " underruns, at" << seconds_list(run.underruns);
    EXPECT_TRUE(run.cuts.empty()) << run.cuts.size() << " cuts (frames@s):" << cuts_list(run.cuts);
  }
}

// A sound server that is still settling when the stream starts (PipeWire reconfigures its
// graph for the new streams) holds the input back once, before the buffer has opened, and
// then delivers on time again. That one long run is no pattern to size the buffer by: once it
// is forgotten, a buffer opened for it would stand above its own backlog level and be cut.
TEST_P(SteadyInput, AnInputHeldBackOnceAtTheStartIsNeverCutLater) {
  for (const double late : {0.5, 1.5, 3.0}) {
    SCOPED_TRACE("the third chunk and those after it late by " + std::to_string(late) + " chunk periods");
    const Playout run = play({.rate = GetParam(), .seconds = 12.0, .late_from_third = late});
    ASSERT_TRUE(run.opened_at.has_value()) << "the buffer never opened";
    EXPECT_EQ(run.fault, "");
    EXPECT_TRUE(run.underruns.empty()) << run.underruns.size() << " underruns, at" << seconds_list(run.underruns);
    EXPECT_TRUE(run.cuts.empty()) << run.cuts.size() << " cuts (frames@s):" << cuts_list(run.cuts);
  }
}

INSTANTIATE_TEST_SUITE_P(OutputRates, SteadyInput, kRates, rate_name);

class SheddingInput : public testing::TestWithParam<std::uint32_t> {};

// An output that stops asking for a while leaves that much input waiting (here 8,192 frames,
// half of what the buffer ever keeps, so that its trim to the newest frames stays out of it):
// it is cut once, within about a second of the output coming back, and the delay is what it
// was.
TEST_P(SheddingInput, AnOutputStallsBacklogIsCutOnceWithinASecond) {
  const double stall_at = 5.0;
  const double stall_seconds = 8192.0 / GetParam();
  const Playout run = play({.rate = GetParam(), .seconds = 12.0, .stall_at = stall_at, .stall_seconds = stall_seconds});
  const double resumed = stall_at + stall_seconds;
  ASSERT_EQ(run.cuts.size(), 1u) << cuts_list(run.cuts);
  EXPECT_GT(run.cuts.front().at, resumed - 0.001);
  EXPECT_LE(run.cuts.front().at, resumed + 1.25) << "the backlog stood for longer than about a second";
  EXPECT_TRUE(run.underruns.empty()) << seconds_list(run.underruns);
  // The delay just before the stall against the delay at the end, with a chunk of leeway for
  // the phase of arrivals.
  std::uint64_t before = 0;
  for (std::size_t i = 0; i < run.at.size() && run.at[i] < stall_at; ++i) before = std::max(before, run.behind[i]);
  EXPECT_LE(run.behind.back(), before + kChunkFrames);
}

// An input whose clock runs 2 % fast piles up 0.8 s of delay in 40 s if nothing is shed: it
// is cut back again and again, one cut at a time, at least a second apart.
TEST_P(SheddingInput, AFastInputClockIsShedOneCutAtATime) {
  const std::uint32_t rate = GetParam();
  const Playout run = play({.rate = rate, .seconds = 40.0, .input_clock = 1.02});
  ASSERT_GE(run.cuts.size(), 2u);
  for (std::size_t i = 1; i < run.cuts.size(); ++i) EXPECT_GE(run.cuts[i].at - run.cuts[i - 1].at, 0.99);
  EXPECT_TRUE(run.underruns.empty()) << seconds_list(run.underruns);
  const std::uint64_t at_opening = run.behind.front();
  std::uint64_t most_late = 0;
  for (std::size_t i = 0; i < run.at.size(); ++i)
    if (run.at[i] > 30.0) most_late = std::max(most_late, run.behind[i]);
  EXPECT_LE(most_late, at_opening + rate / 4) << "the delay grew by more than a quarter second";
}

INSTANTIATE_TEST_SUITE_P(OutputRates, SheddingInput, kRates, rate_name);

}  // namespace
}  // namespace orvane::test
