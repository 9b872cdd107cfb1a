/*
 * Turns GTK drag signals on the web view into entered, dropped and left reports for one listener.
 * Data arrival and the motion hook report entry, with paths when a URI list comes. The drop hook
 * reports the drop with the last paths and keeps its drag context, so data WebKit fetches for it
 * afterwards is not taken for a new drag. Leaves go through an idle callback that a later entry or
 * drop cancels, and inside_ pairs each entry with one drop or leave.
 */
#include "webview/file_drop.h"

namespace orvane::webview {

namespace {

GdkAtom uri_list_target() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offers_uri_list(GdkDragContext* context) {
  return g_list_find(gdk_drag_context_list_targets(context), uri_list_target()) != nullptr;
}

}  // namespace

std::vector<std::string> paths_from_uris(char** uris) {
  std::vector<std::string> paths;
  // A null list gives no paths; URIs for which g_filename_from_uri fails, such as non-file URIs,
  // are skipped.
  for (char** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
    gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
    if (path == nullptr) continue;
    paths.emplace_back(path);
    g_free(path);
  }
  return paths;
}

FileDropWatcher::FileDropWatcher(GtkWidget* view, Listener listener)
    : view_(view), listener_(std::move(listener)) {
  data_handler_ = g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_data), this);
  leave_handler_ = g_signal_connect(view_, "drag-leave", G_CALLBACK(on_leave), this);
  drop_signal_ = g_signal_lookup("drag-drop", GTK_TYPE_WIDGET);
  // Emission hooks see the signal from every widget, so each hook first checks that the emitter is
  // this view.
  drop_hook_ = g_signal_add_emission_hook(drop_signal_, 0, on_drop_hook, this, nullptr);
  motion_signal_ = g_signal_lookup("drag-motion", GTK_TYPE_WIDGET);
  motion_hook_ = g_signal_add_emission_hook(motion_signal_, 0, on_motion_hook, this, nullptr);
}

FileDropWatcher::~FileDropWatcher() {
  g_signal_remove_emission_hook(drop_signal_, drop_hook_);
  g_signal_remove_emission_hook(motion_signal_, motion_hook_);
  // The view may already be destroyed, and its handlers with it.
  if (GTK_IS_WIDGET(view_)) {
    g_signal_handler_disconnect(view_, data_handler_);
    g_signal_handler_disconnect(view_, leave_handler_);
  }
  cancel_pending_leave();
  forget_dropped_context();
}

void FileDropWatcher::on_data(GtkWidget*, GdkDragContext* context, gint, gint,
                              GtkSelectionData* data, guint, guint, gpointer self) {
  auto* watcher = static_cast<FileDropWatcher*>(self);
  // Data for a drag that has just dropped belongs to that drop, not to a new entry.
  if (context == watcher->dropped_context_) return;
  // WebKit asks for every kind of data the drag offers; the paths come with the URI list.
  if (gtk_selection_data_get_target(data) != uri_list_target()) return;
  gchar** uris = gtk_selection_data_get_uris(data);
  auto paths = paths_from_uris(uris);
  g_strfreev(uris);
  watcher->report_entered(std::move(paths));
}

gboolean FileDropWatcher::on_motion_hook(GSignalInvocationHint*, guint n_values,
                                         const GValue* values, gpointer self) {
  auto* watcher = static_cast<FileDropWatcher*>(self);
  if (n_values < 2 || g_value_get_object(&values[0]) != G_OBJECT(watcher->view_)) return TRUE;
  auto* context = GDK_DRAG_CONTEXT(g_value_get_object(&values[1]));
  // A drag without a URI list holds no local path, and reaches the page without one; the
  // others are reported when their list arrives.
  if (context != watcher->dropped_context_ && !offers_uri_list(context)) watcher->report_entered({});
  return TRUE;  // stay hooked
}

void FileDropWatcher::report_entered(std::vector<std::string> paths) {
  // An entry cancels a leave still queued, so a leave and re-entry within one turn reports nothing
  // and only updates the paths.
  cancel_pending_leave();
  paths_ = std::move(paths);
  // Only the first report of a drag reaches the listener; later data for it only replaces the
  // paths.
  if (!inside_) {
    inside_ = true;
    listener_(FileDragKind::entered, paths_);
  }
}

void FileDropWatcher::on_leave(GtkWidget*, GdkDragContext*, guint, gpointer self) {
  auto* watcher = static_cast<FileDropWatcher*>(self);
  // Outside, or with a leave already queued, there is nothing to add.
  if (!watcher->inside_ || watcher->pending_leave_ != 0) return;
  watcher->pending_leave_ = g_idle_add(report_leave, watcher);
}

gboolean FileDropWatcher::report_leave(gpointer self) {
  auto* watcher = static_cast<FileDropWatcher*>(self);
  watcher->pending_leave_ = 0;
  watcher->inside_ = false;
  watcher->listener_(FileDragKind::left, {});
  return G_SOURCE_REMOVE;
}

gboolean FileDropWatcher::on_drop_hook(GSignalInvocationHint*, guint n_values,
                                       const GValue* values, gpointer self) {
  auto* watcher = static_cast<FileDropWatcher*>(self);
  if (n_values < 2 || g_value_get_object(&values[0]) != G_OBJECT(watcher->view_)) return TRUE;
  // The drag-leave GTK sends just before the drop is cancelled here, so a drop reports "dropped"
  // and never "left".
  watcher->cancel_pending_leave();
  watcher->forget_dropped_context();
  watcher->dropped_context_ = GDK_DRAG_CONTEXT(g_object_ref(g_value_get_object(&values[1])));
  if (watcher->inside_) {
    watcher->inside_ = false;
    watcher->listener_(FileDragKind::dropped, watcher->paths_);
  }
  return TRUE;  // stay hooked
}

void FileDropWatcher::cancel_pending_leave() {
  if (pending_leave_ == 0) return;
  g_source_remove(pending_leave_);
  pending_leave_ = 0;
}

void FileDropWatcher::forget_dropped_context() {
  if (dropped_context_ == nullptr) return;
  g_object_unref(dropped_context_);
  dropped_context_ = nullptr;
}

}  // namespace orvane::webview
