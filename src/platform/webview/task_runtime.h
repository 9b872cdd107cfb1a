#pragma once
// The background task runtime: a few worker threads that run tasks in the order they were
// spawned. Tasks hand results to the window through run_on_main (main_thread.h). When the
// runtime shuts down it first asks its tasks to stop (stop_token), then waits for them.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace orvane::webview {

class TaskRuntime {
 public:
  explicit TaskRuntime(std::size_t workers);
  // Requests the stop, then waits for the tasks that are running; tasks not yet started are
  // dropped.
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Any thread. A task that throws is reported on standard error and ends there.
  void spawn(std::function<void()> task);

  // Requested when the runtime shuts down: a task that waits for something slow (a network
  // transfer) gives up then, since shutting down waits for it. Any thread.
  std::stop_token stop_token() const { return stop_.get_token(); }

 private:
  void work(std::stop_token stop);

  std::stop_source stop_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::jthread> workers_;
};

}  // namespace orvane::webview
