/*
 * Tests StopSignalWatch, which for its lifetime turns SIGTERM, SIGINT and SIGHUP into calls of a
 * handler given the signal's name. The handler must run on the thread that spins the default GLib
 * main context, not inside the signal handler. Each test raises signals in its own process and
 * then runs or iterates that context. A fixture resets the three signals to their default action
 * before and after each test, because an ended watch leaves them ignored.
 */
#include "webview/stop_signals.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace orvane::webview {
namespace {

// Upper bound on one loop run, so a handler that never fires fails the test instead of hanging it.
constexpr guint kLoopLimitMs = 5000;

struct Received {
  std::vector<std::string> names;
  std::thread::id thread;
};

// Runs the default main loop until the watch's handler has run or the limit has passed.
void run_until_handled(GMainLoop* loop) {
  const guint limit = g_timeout_add(kLoopLimitMs, [](gpointer data) {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_REMOVE;
  }, loop);
  g_main_loop_run(loop);
  g_source_remove(limit);
}

// Dispatches every pending source without blocking, for tests that expect nothing to arrive.
void handle_waiting_events() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Passing a null new action only reads the current one, leaving the disposition unchanged.
sighandler_t disposition(int signal) {
  struct sigaction current {};
  sigaction(signal, nullptr, &current);
  return current.sa_handler;
}

struct StopSignalCase {
  int signal;
  const char* name;
};

// An ended watch leaves its signals ignored: each test starts from their default action.
template <typename Base>
class FromDefaultActions : public Base {
 protected:
  void SetUp() override {
    for (int number : {SIGTERM, SIGINT, SIGHUP}) std::signal(number, SIG_DFL);
  }
  // Resetting again afterwards keeps an ignored signal from leaking into later tests in the same
  // process.
  void TearDown() override { SetUp(); }
};

using StopSignals = FromDefaultActions<::testing::Test>;
using EachStopSignal = FromDefaultActions<::testing::TestWithParam<StopSignalCase>>;

TEST_P(EachStopSignal, ReachesTheHandlerOnTheLoopThreadAndLeavesTheProcessRunning) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  Received received;
  {
    StopSignalWatch watch([&](std::string_view name) {
      received.names.emplace_back(name);
      received.thread = std::this_thread::get_id();
      g_main_loop_quit(loop);
    });
    ASSERT_EQ(std::raise(GetParam().signal), 0);
    run_until_handled(loop);
  }
  g_main_loop_unref(loop);
  EXPECT_EQ(received.names, std::vector<std::string>{GetParam().name});
  // The handler ran on the test's own thread, the one that ran the loop.
  EXPECT_EQ(received.thread, std::this_thread::get_id());
}

TEST_P(EachStopSignal, IsIgnoredOnceTheWatchHasEnded) {
  const int number = GetParam().signal;
  { StopSignalWatch watch([](std::string_view) {}); }
  EXPECT_EQ(disposition(number), SIG_IGN);
}

// A signal ignored before the watch starts keeps SIG_IGN during and after the watch, and raising
// it reaches no handler.
TEST_P(EachStopSignal, StaysIgnoredWhenTheProcessStartedWithItIgnored) {
  const int number = GetParam().signal;
  std::signal(number, SIG_IGN);
  std::vector<std::string> names;
  {
    StopSignalWatch watch([&](std::string_view name) { names.emplace_back(name); });
    EXPECT_EQ(disposition(number), SIG_IGN);
    ASSERT_EQ(std::raise(number), 0);
    handle_waiting_events();
  }
  EXPECT_EQ(disposition(number), SIG_IGN);
  EXPECT_TRUE(names.empty());
}

INSTANTIATE_TEST_SUITE_P(StopSignalWatch, EachStopSignal,
                         ::testing::Values(StopSignalCase{SIGTERM, "SIGTERM"},
                                           StopSignalCase{SIGINT, "SIGINT"},
                                           StopSignalCase{SIGHUP, "SIGHUP"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two different signals raised back to back are both handled. The handler quits only after the
// second one, and their order is not fixed, hence the sort.
TEST_F(StopSignals, ThatComeTogetherAreEachHandled) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::vector<std::string> names;
  {
    StopSignalWatch watch([&](std::string_view name) {
      names.emplace_back(name);
      if (names.size() == 2) g_main_loop_quit(loop);
    });
    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_EQ(std::raise(SIGINT), 0);
    run_until_handled(loop);
  }
  g_main_loop_unref(loop);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"SIGINT", "SIGTERM"}));
}

}  // namespace
}  // namespace orvane::webview
