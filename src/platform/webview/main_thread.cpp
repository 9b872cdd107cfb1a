/*
 * Records which thread is the main one and hands work to it through GLib idle sources on the
 * default main context, each task held on the heap until its source is removed.
 */
#include "webview/main_thread.h"

#include <glib.h>

#include <atomic>
#include <thread>

namespace orvane::webview {

namespace {

// The default id stands for no thread, so no thread counts as main until one claims it.
std::atomic<std::thread::id> main_thread_id{};

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void claim_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return main_thread_id.load() == std::this_thread::get_id(); }

void post_to_main(std::function<void()> work) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(work)),
                  delete_posted);
}

void run_on_main(std::function<void()> work) {
  if (on_main_thread()) {
    work();
    return;
  }
  post_to_main(std::move(work));
}

}  // namespace orvane::webview
