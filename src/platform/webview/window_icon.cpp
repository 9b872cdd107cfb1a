/*
 * Decodes image assets into GdkPixbuf objects through a GdkPixbufLoader and installs them as
 * icons. Each asset is decoded on its own, so one that fails is logged and left out.
 * set_window_icon hands the pixbufs that decoded to GTK as one list, both as the default for later
 * windows and as this window's icon.
 */
#include "webview/window_icon.h"

#include <cstdio>

namespace orvane::webview {

namespace {

PixbufPtr decode_image(const Asset& image) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  const auto* bytes = reinterpret_cast<const guchar*>(image.bytes.data());
  // A failed write closes the loader itself; a loader is closed exactly once.
  bool decoded = gdk_pixbuf_loader_write(loader, bytes, image.bytes.size(), &error) &&
                 gdk_pixbuf_loader_close(loader, &error);
  PixbufPtr pixbuf;
  // A loader that closed without error can still hold no pixbuf; that case is logged as having no
  // image.
  if (decoded && gdk_pixbuf_loader_get_pixbuf(loader) != nullptr) {
    // The loader owns its pixbuf, so an extra reference keeps it alive after the loader is
    // unreferenced below.
    pixbuf.reset(GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader))));
  } else {
    std::fprintf(stderr, "[ORVANE] window icon %.*s not used: %s\n",
                 static_cast<int>(image.path.size()), image.path.data(),
                 error != nullptr ? error->message : "no image in it");
  }
  if (error != nullptr) g_error_free(error);
  g_object_unref(loader);
  return pixbuf;
}

}  // namespace

std::vector<PixbufPtr> decode_icons(std::span<const Asset> images) {
  std::vector<PixbufPtr> icons;
  for (const auto& image : images) {
    if (auto pixbuf = decode_image(image)) icons.push_back(std::move(pixbuf));
  }
  return icons;
}

void set_window_icon(GtkWindow* window, std::span<const Asset> images) {
  auto icons = decode_icons(images);
  if (icons.empty()) return;
  GList* list = nullptr;
  // The list only borrows the pixbufs that icons owns. g_list_free frees just the nodes, and the
  // vector drops its references on return.
  for (const auto& icon : icons) list = g_list_append(list, icon.get());
  gtk_window_set_default_icon_list(list);  // the window copies the list and refs each image
  gtk_window_set_icon_list(window, list);
  g_list_free(list);
}

}  // namespace orvane::webview
