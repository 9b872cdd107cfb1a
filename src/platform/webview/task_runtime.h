#pragma once
// The background task runtime: a few worker threads that run tasks in the order they were
// spawned. Tasks hand results to the window through run_on_main (main_thread.h).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane::webview {

class TaskRuntime {
 public:
  explicit TaskRuntime(std::size_t workers);
  // Waits for the tasks that are running; tasks not yet started are dropped.
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Any thread. A task that throws is reported on standard error and ends there.
  void spawn(std::function<void()> task);

 private:
  void work(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::jthread> workers_;
};

}  // namespace orvane::webview
