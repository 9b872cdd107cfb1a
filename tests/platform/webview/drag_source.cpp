// A window that offers items for dragging, for the file-drop tests: it shows a 100 by 100
// square at the given position whose drag carries the given items as a URI list (a path is
// turned into a file:// URI, an item with "://" in it is taken as a URI already), or with
// --text only as plain text, one item a line. With --list FILE the items are FILE's lines
// (for more items than a command line holds).
//   orvane_drag_source X Y [--text] ITEM...
//   orvane_drag_source X Y --list FILE

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> uris;
std::string text;

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  if (!text.empty()) {
    gtk_selection_data_set_text(data, text.c_str(), -1);
    return;
  }
  std::vector<gchar*> list;
  for (auto& uri : uris) list.push_back(uri.data());
  list.push_back(nullptr);
  gtk_selection_data_set_uris(data, list.data());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || !gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "usage: orvane_drag_source X Y [--text] ITEM... (with a display)\n");
    return 2;
  }
  const bool as_text = std::strcmp(argv[3], "--text") == 0;
  std::vector<std::string> items(argv + (as_text ? 4 : 3), argv + argc);
  if (std::strcmp(argv[3], "--list") == 0 && argc == 5) {
    items.clear();
    std::ifstream list(argv[4]);
    for (std::string line; std::getline(list, line);) items.push_back(line);
  }
  for (const std::string& item : items) {
    if (as_text) {
      text += item + "\n";
    } else if (item.find("://") != std::string::npos) {
      uris.push_back(item);
    } else {
      gchar* uri = g_filename_to_uri(item.c_str(), nullptr, nullptr);
      if (uri != nullptr) uris.emplace_back(uri);
      g_free(uri);
    }
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 100, 100);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  if (as_text) {
    gtk_target_list_add_text_targets(targets, 0);
  } else {
    gtk_target_list_add_uri_targets(targets, 0);
  }
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_source_set_target_list(box, targets);
  gtk_target_list_unref(targets);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  std::fprintf(stderr, "drag source ready\n");
  gtk_main();
  return 0;
}
