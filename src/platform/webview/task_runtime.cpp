/*
 * A fixed pool of worker threads that run spawned tasks first in, first out. spawn appends to the
 * deque under mutex_ and wakes one worker. Each worker waits on wake_ until the deque holds a task
 * or stop_ is requested, pops the front task, and runs it with the lock released. The destructor
 * requests the stop, wakes every worker and joins them all by clearing the jthread vector.
 */
#include "webview/task_runtime.h"

#include <cstdio>
#include <exception>

namespace orvane::webview {

TaskRuntime::TaskRuntime(std::size_t workers) {
  workers_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    // Each worker watches stop_'s token, not its jthread's own, so the one request_stop in the
    // destructor reaches all of them.
    workers_.emplace_back([this] { work(stop_.get_token()); });
  }
}

TaskRuntime::~TaskRuntime() {
  stop_.request_stop();
  wake_.notify_all();
  workers_.clear();  // joins
}

void TaskRuntime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void TaskRuntime::work(std::stop_token stop) {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      // The wait returns false only when the stop was requested and the deque is empty; the worker
      // then ends.
      if (!wake_.wait(lock, stop, [this] { return !tasks_.empty(); })) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Catching here ends only this task, so the worker thread goes on to the next one.
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[ORVANE] background task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "[ORVANE] background task failed\n");
    }
  }
}

}  // namespace orvane::webview
