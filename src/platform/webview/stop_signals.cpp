/*
 * Routes stop signals into the GLib main loop. Each watched signal gets a high-priority Unix
 * signal source whose heap Delivery pairs this watch with the signal's name; the Delivery is freed
 * when its source is removed.
 */
#include "webview/stop_signals.h"

#include <glib-unix.h>

#include <csignal>

namespace orvane::webview {

namespace {

struct StopSignal {
  int number;
  std::string_view name;
};

constexpr std::array<StopSignal, 3> kStopSignals{
    {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}};

struct Delivery {
  const StopSignalWatch* watch;
  std::string_view name;
};

// sigaction with a null new action only reads the current one.
bool ignored_since_start(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

gboolean on_signal(gpointer data) {
  const auto& delivery = *static_cast<const Delivery*>(data);
  delivery.watch->stopped_by(delivery.name);
  // The source is kept after each delivery, so every later signal runs the handler again.
  return G_SOURCE_CONTINUE;
}

void delete_delivery(gpointer data) { delete static_cast<Delivery*>(data); }

}  // namespace

StopSignalWatch::StopSignalWatch(Handler on_stop) : on_stop_(std::move(on_stop)) {
  static_assert(std::tuple_size_v<decltype(sources_)> == kStopSignals.size());
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    const StopSignal& stop = kStopSignals[i];
    // A signal ignored from the start keeps source 0, which the destructor skips.
    if (ignored_since_start(stop.number)) continue;
    sources_[i] = g_unix_signal_add_full(G_PRIORITY_HIGH, stop.number, on_signal,
                                         new Delivery{this, stop.name}, delete_delivery);
  }
}

StopSignalWatch::~StopSignalWatch() {
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    if (sources_[i] == 0) continue;
    g_source_remove(sources_[i]);  // GLib gives the signal its default action back
    std::signal(kStopSignals[i].number, SIG_IGN);
  }
}

void StopSignalWatch::stopped_by(std::string_view signal_name) const {
  if (on_stop_) on_stop_(signal_name);
}

}  // namespace orvane::webview
