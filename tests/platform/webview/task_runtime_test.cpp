#include "webview/task_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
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
    started.get_future().wait();
  }
  EXPECT_TRUE(finished.load());
}

}  // namespace
}  // namespace orvane::webview
