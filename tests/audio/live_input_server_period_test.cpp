// Live input as a sound server delivers it when its graph runs in periods (PipeWire's quantum,
// 256 to 8,192 frames): once a period the server asks the output for a period's worth, so
// the output callback runs back to back as often as that takes, and hands over the input's
// chunks (1,024 frames each) that completed in the previous period, all at once. Which of the
// two comes first in a period is up to the scheduler; on a busy machine a delivery also slips
// into the next period, so that two periods' chunks come together. Every frame carries its own
// number, so that a dropped frame, a cut or an underrun shows.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "output_callback_rig.h"

namespace orvane::test {
namespace {

constexpr std::size_t kChunkFrames = 1024;

// Which comes first in a period: the input's chunks or the output's callbacks.
enum class Order { input_first, output_first, either };

struct Schedule {
  const char* name;
  std::uint32_t rate;
  std::uint64_t period;        // the server's period, in frames
  Order order;
  double slips = 0.0;          // the share of deliveries that slip into the next period
  double seconds = 10.0;       // of output
  double lead_seconds = 0.0;   // the input runs this long before the output is first asked
  double stall_at = -1.0;      // the output is not asked for this long, from then on
  double stall_seconds = 0.0;
  std::uint64_t period_later = 0;  // the period from `change_at` seconds on (0: it stays)
  double change_at = 0.0;
};

// Shown by its name in the test's list.
void PrintTo(const Schedule& schedule, std::ostream* out) { *out << schedule.name; }

struct Playout {
  std::optional<double> opened_at;
  std::vector<double> underruns;      // silent callbacks after the opening, output seconds
  std::vector<double> cuts;           // where frames were skipped, output seconds
  std::uint64_t behind_at_end = 0;    // frames sent but not yet played at the last callback
  std::string fault;                  // a sample that is no frame of the input
};

struct Player {
  explicit Player(const Schedule& schedule) : schedule(schedule), rig(schedule.rate), random(27) {}

  void deliver(std::uint64_t chunks) {
    for (; chunks > 0; --chunks) {
      AudioChunk chunk(2 * kChunkFrames);
      for (std::size_t frame = 0; frame < kChunkFrames; ++frame)
        chunk[2 * frame] = chunk[2 * frame + 1] = frame_value(sent * kChunkFrames + frame + 1);
      rig.send(std::move(chunk));
      ++sent;
    }
  }

  void callback(double now) {
    const std::size_t block = schedule.rate / 100;
    const auto played = rig.run(block);
    asked += block;
    if (played.front() == 0.0f) {
      if (run.opened_at) run.underruns.push_back(now);
      return;
    }
    if (!run.opened_at) run.opened_at = now;
    for (std::size_t frame = 0; frame < block; ++frame) {
      const std::uint64_t number = frame_number(played[2 * frame]);
      if (played[2 * frame] != dry(frame_value(number)) || played[2 * frame + 1] != played[2 * frame]) {
        if (run.fault.empty()) run.fault = "at " + std::to_string(now) + " s, frame " + std::to_string(frame);
      }
      if (last_played != 0 && number != last_played + 1) run.cuts.push_back(now);
      last_played = number;
    }
    run.behind_at_end = sent * kChunkFrames - last_played;
  }

  Playout play() {
    const double period_seconds = static_cast<double>(schedule.period) / schedule.rate;
    const auto lead = static_cast<std::uint64_t>(schedule.lead_seconds / period_seconds);
    const auto stall = static_cast<std::uint64_t>(schedule.stall_seconds / period_seconds);
    const auto stall_from = static_cast<std::uint64_t>(schedule.stall_at / period_seconds) + lead;
    const auto periods = static_cast<std::uint64_t>(schedule.seconds / period_seconds) + lead + stall;
    std::bernoulli_distribution input_first(0.5);
    std::bernoulli_distribution slips(schedule.slips);
    std::uint64_t delivered = 0;
    std::uint64_t output_frames = 0;
    std::uint64_t elapsed = 0;  // frames of the server's clock
    for (std::uint64_t period = 0; elapsed < periods * schedule.period; ++period) {
      const double now = static_cast<double>(elapsed) / schedule.rate;
      const std::uint64_t length =
          schedule.period_later != 0 && now >= schedule.change_at ? schedule.period_later : schedule.period;
      // The chunks that completed by the end of the previous period.
      const std::uint64_t complete = elapsed / kChunkFrames;
      const bool deliver_now = complete > delivered && !slips(random);
      const bool stalled = schedule.stall_at >= 0 && period >= stall_from && period < stall_from + stall;
      const bool output_asked = period >= lead && !stalled;
      const bool inputs_first = schedule.order == Order::input_first ||
                                (schedule.order == Order::either && input_first(random));
      if (deliver_now && inputs_first) deliver(complete - std::exchange(delivered, complete));
      if (output_asked) {
        output_frames += length;
        while (asked < output_frames) callback(now);
      }
      if (deliver_now && !inputs_first) deliver(complete - std::exchange(delivered, complete));
      elapsed += length;
    }
    return run;
  }

  const Schedule& schedule;
  CallbackRig rig;
  std::mt19937 random;
  Playout run;
  std::uint64_t sent = 0;
  std::uint64_t asked = 0;
  std::uint64_t last_played = 0;
};

Playout play(const Schedule& schedule) { return Player(schedule).play(); }

std::string seconds_list(const std::vector<double>& times) {
  std::string text;
  for (std::size_t i = 0; i < times.size() && i < 8; ++i) text += " " + std::to_string(times[i]);
  return text;
}

std::string schedule_name(const testing::TestParamInfo<Schedule>& info) { return info.param.name; }

class SteadyServerPeriods : public testing::TestWithParam<Schedule> {};

TEST_P(SteadyServerPeriods, EveryFrameAfterTheOpeningPlaysWithoutAnUnderrunOrACut) {
  const Playout run = play(GetParam());
  ASSERT_TRUE(run.opened_at.has_value()) << "the buffer never opened";
  EXPECT_EQ(run.fault, "");
  EXPECT_TRUE(run.underruns.empty()) << run.underruns.size() << " underruns, at" << seconds_list(run.underruns);
  EXPECT_TRUE(run.cuts.empty()) << run.cuts.size() << " cuts, at" << seconds_list(run.cuts);
}

INSTANTIATE_TEST_SUITE_P(
    Schedules, SteadyServerPeriods,
    testing::Values(Schedule{"p256_input_first", 48000, 256, Order::input_first},
                    Schedule{"p256_jitter", 48000, 256, Order::either, 0.05},
                    Schedule{"p512_output_first", 48000, 512, Order::output_first},
                    Schedule{"p1024_jitter", 48000, 1024, Order::either, 0.05},
                    Schedule{"p1024_jitter_44100Hz", 44100, 1024, Order::either, 0.05},
                    Schedule{"p2048_output_first", 48000, 2048, Order::output_first},
                    Schedule{"p2048_jitter", 48000, 2048, Order::either, 0.05},
                    Schedule{"p4096_input_first", 48000, 4096, Order::input_first},
                    Schedule{"p4096_output_first", 48000, 4096, Order::output_first},
                    Schedule{"p4096_jitter", 48000, 4096, Order::either, 0.05},
                    Schedule{"p4096_jitter_44100Hz", 44100, 4096, Order::either, 0.05},
                    Schedule{"p8192_input_first", 48000, 8192, Order::input_first},
                    Schedule{"p8192_output_first", 48000, 8192, Order::output_first},
                    Schedule{"p8192_jitter", 48000, 8192, Order::either, 0.05},
                    Schedule{"p8192_jitter_96000Hz", 96000, 8192, Order::either, 0.05}),
    schedule_name);

// A backlog on top of a period's bursts (the input ran before the output was first asked, or
// the output stalled) is shed, without an underrun after the opening, and the delay ends
// where a run without the backlog ends, give or take two periods and two chunks.
class BacklogAtServerPeriods : public testing::TestWithParam<Schedule> {};

TEST_P(BacklogAtServerPeriods, IsShedAndTheDelayComesBack) {
  Schedule clean = GetParam();
  clean.lead_seconds = 0.0;
  clean.stall_at = -1.0;
  clean.stall_seconds = 0.0;
  const Playout without = play(clean);
  const Playout run = play(GetParam());
  ASSERT_TRUE(run.opened_at.has_value()) << "the buffer never opened";
  EXPECT_EQ(run.fault, "");
  EXPECT_TRUE(run.underruns.empty()) << run.underruns.size() << " underruns, at" << seconds_list(run.underruns);
  EXPECT_LE(run.behind_at_end, without.behind_at_end + 2 * (GetParam().period + kChunkFrames))
      << "a run without the backlog ends " << without.behind_at_end << " frames behind";
}

INSTANTIATE_TEST_SUITE_P(
    Schedules, BacklogAtServerPeriods,
    testing::Values(Schedule{"start_up_p1024", 48000, 1024, Order::either, 0.0, 10.0, 0.8},
                    Schedule{"start_up_p4096", 48000, 4096, Order::either, 0.0, 10.0, 0.8},
                    Schedule{"stall_p1024", 48000, 1024, Order::either, 0.0, 10.0, 0.0, 4.0, 0.3},
                    Schedule{"stall_p8192", 48000, 8192, Order::input_first, 0.0, 10.0, 0.0, 4.0, 0.2}),
    schedule_name);

// A player that wanted long buffers stops and the server's period comes down: what the buffer
// kept for the long period is shed as the levels come down with it (in a cut for each of the
// two stretches the arrivals are remembered over), and the delay ends where a run at the short
// period alone ends, give or take two chunks.
TEST(ServerPeriodComingDown, WhatWasKeptForTheLongPeriodIsShed) {
  const Playout run = play(Schedule{"p8192_then_p1024", 48000, 8192, Order::either, 0.0, 16.0, 0.0, -1.0, 0.0, 1024, 4.0});
  const Playout short_only = play(Schedule{"p1024", 48000, 1024, Order::either, 0.0, 16.0});
  ASSERT_TRUE(run.opened_at.has_value()) << "the buffer never opened";
  EXPECT_EQ(run.fault, "");
  EXPECT_TRUE(run.underruns.empty()) << run.underruns.size() << " underruns, at" << seconds_list(run.underruns);
  ASSERT_FALSE(run.cuts.empty()) << "nothing was shed";
  EXPECT_LE(run.cuts.size(), 2u) << seconds_list(run.cuts);
  EXPECT_GT(run.cuts.front(), 4.0) << "cut before the period came down";
  EXPECT_LE(run.behind_at_end, short_only.behind_at_end + 2 * kChunkFrames)
      << "a run at the short period alone ends " << short_only.behind_at_end << " frames behind";
}

}  // namespace
}  // namespace orvane::test
