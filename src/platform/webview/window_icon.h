#pragma once
// The window's icon, decoded from compiled-in images (PNG files at several sizes).

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <memory>
#include <span>
#include <vector>

#include "webview/asset.h"

namespace orvane::webview {

struct PixbufRelease {
  void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufRelease>;

// One image per asset that decodes; an asset that does not is skipped with a line on
// standard error, so a broken image never stops the window.
std::vector<PixbufPtr> decode_icons(std::span<const Asset> images);

// Gives `window` (and the program's later windows, its dialogs among them) these images as
// its icon; the window manager picks the size it shows. No images: nothing changes.
void set_window_icon(GtkWindow* window, std::span<const Asset> images);

}  // namespace orvane::webview
