/*
 * Tests TaskRuntime, a pool of worker threads sized by its constructor argument. Spawned tasks run
 * off the caller's thread, and an exception from one task leaves the workers serving the rest.
 * Destruction first requests stop through the runtime's stop token and then waits for tasks
 * already running.
 */
#include "webview/task_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

namespace orvane::webview {
namespace {

TEST(TaskRuntime, RunsTasksOffTheCallingThread) {
  TaskRuntime runtime(2);
  std::promise<std::thread::id> ran_on;
  runtime.spawn([&] { ran_on.set_value(std::this_thread::get_id()); });
  auto future = ran_on.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_NE(future.get(), std::this_thread::get_id());
}

TEST(TaskRuntime, AThrowingTaskDoesNotStopTheWorkers) {
  // With a single worker, the second task can only run on the same thread that met the throw.
  TaskRuntime runtime(1);
  std::promise<void> second;
  runtime.spawn([] { throw std::runtime_error("boom"); });
  runtime.spawn([&] { second.set_value(); });
  EXPECT_EQ(second.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(TaskRuntime, DestructionWaitsForRunningTasks) {
  std::atomic<bool> finished{false};
  std::promise<void> started;
  {
    TaskRuntime runtime(1);
    runtime.spawn([&] {
      started.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      finished = true;
    });
    // Waiting for the start makes the runtime be destroyed while the task is mid-sleep, not before
    // a worker picked it up.
    started.get_future().wait();
  }
  EXPECT_TRUE(finished.load());
}

TEST(TaskRuntime, DestructionAsksARunningTaskToStopBeforeWaitingForIt) {
  std::atomic<bool> asked_to_stop{false};
  std::promise<void> started;
  {
    TaskRuntime runtime(1);
    runtime.spawn([&, stop = runtime.stop_token()] {
      EXPECT_FALSE(stop.stop_requested());
      started.set_value();
      std::mutex mutex;
      std::condition_variable_any never_notified;
      std::unique_lock lock(mutex);
      // Bounded: without the request this wait ends after half a minute.
      never_notified.wait_for(lock, stop, std::chrono::seconds(30), [] { return false; });
      asked_to_stop = stop.stop_requested();
    });
    started.get_future().wait();
  }
  EXPECT_TRUE(asked_to_stop.load());
}

}  // namespace
}  // namespace orvane::webview
