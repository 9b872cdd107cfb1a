#pragma once
// Watches file drags over the web view and reports them as "entered" (with the dragged
// paths), "dropped" (with the dropped paths) and "left".
//
// WebKit's own drop target claims drag-motion and drag-drop, so the watcher listens where
// WebKit lets it: drag-data-received (WebKit asks for the URI list while hovering), emission
// hooks on drag-motion and drag-drop, and drag-leave. A drag that holds no local path (links,
// text) is reported all the same, with no paths. GTK sends drag-leave just before a drop, so
// "left" is reported from the next idle turn unless a drop came first.

#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

namespace orvane::webview {

enum class FileDragKind { entered, dropped, left };

// file:// URIs turned into local paths; other URIs are skipped.
std::vector<std::string> paths_from_uris(char** uris);

class FileDropWatcher {
 public:
  using Listener = std::function<void(FileDragKind kind, const std::vector<std::string>& paths)>;
  FileDropWatcher(GtkWidget* view, Listener listener);
  ~FileDropWatcher();
  FileDropWatcher(const FileDropWatcher&) = delete;
  FileDropWatcher& operator=(const FileDropWatcher&) = delete;

 private:
  static void on_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                      guint, guint, gpointer self);
  static void on_leave(GtkWidget*, GdkDragContext*, guint, gpointer self);
  static gboolean on_motion_hook(GSignalInvocationHint*, guint n_values, const GValue* values,
                                 gpointer self);
  static gboolean on_drop_hook(GSignalInvocationHint*, guint n_values, const GValue* values,
                               gpointer self);
  void report_entered(std::vector<std::string> paths);
  static gboolean report_leave(gpointer self);
  void cancel_pending_leave();
  void forget_dropped_context();

  GtkWidget* view_;
  Listener listener_;
  bool inside_ = false;
  std::vector<std::string> paths_;
  GdkDragContext* dropped_context_ = nullptr;  // its late data must not count as a new drag
  guint pending_leave_ = 0;
  gulong drop_hook_ = 0;
  guint drop_signal_ = 0;
  gulong motion_hook_ = 0;
  guint motion_signal_ = 0;
  gulong data_handler_ = 0;
  gulong leave_handler_ = 0;
};

}  // namespace orvane::webview
