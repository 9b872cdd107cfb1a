#pragma once
// The signals by which the system or the user asks the program to end: SIGTERM (`kill`, a
// desktop session that logs out), SIGINT (Ctrl+C in the terminal it was started from) and
// SIGHUP (that terminal went away).
//
// While a StopSignalWatch lives, none of them ends the process by itself: the signal only wakes
// the main loop, and the main thread then runs `on_stop` with the signal's name ("SIGTERM",
// "SIGINT", "SIGHUP"), once for each signal that arrives while the loop runs. A signal that
// arrives while no loop runs waits for the next one. A signal the process was started with
// ignored (nohup, a background job of a script) stays ignored and is not watched.
//
// Meant to live as long as the program's run. Once it ends, the process is on its way out
// (what its end writes is written by then), and the signals it watched are ignored from then
// on: a late one cannot cut that way short and make the exit status say that it ended the
// process.
//
// Create and destroy on the main thread.

#include <array>
#include <functional>
#include <string_view>

namespace orvane::webview {

class StopSignalWatch {
 public:
  using Handler = std::function<void(std::string_view signal_name)>;

  explicit StopSignalWatch(Handler on_stop);
  // The watched signals are ignored from now on.
  ~StopSignalWatch();
  StopSignalWatch(const StopSignalWatch&) = delete;
  StopSignalWatch& operator=(const StopSignalWatch&) = delete;

  // Runs the handler; for the main loop's sources.
  void stopped_by(std::string_view signal_name) const;

 private:
  Handler on_stop_;
  std::array<unsigned int, 3> sources_{};  // the main loop's source of each signal; 0: not watched
};

}  // namespace orvane::webview
