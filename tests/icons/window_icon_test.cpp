// The compiled-in application icon as the window layer decodes it for the window.
#include "webview/window_icon.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "icon_assets.h"

namespace orvane::webview {
namespace {

// "/48x48/apps/orvane.png" -> 48
int size_named_by(std::string_view path) {
  // In "/48x48/..." the characters between the leading slash and the first 'x' are "48". stoi
  // throws when the path has no digits there.
  return std::stoi(std::string(path.substr(1, path.find('x') - 1)));
}

TEST(WindowIcon, EveryCompiledInImageDecodesToTheSquareItsFolderNames) {
  std::set<int> sizes;
  for (const auto& image : icon_assets()) {
    // Each asset is decoded on its own, so a failure points at one path.
    const std::array one{image};
    auto decoded = decode_icons(one);
    ASSERT_EQ(decoded.size(), 1u) << image.path;
    const int size = size_named_by(image.path);
    EXPECT_EQ(gdk_pixbuf_get_width(decoded[0].get()), size) << image.path;
    EXPECT_EQ(gdk_pixbuf_get_height(decoded[0].get()), size) << image.path;
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(decoded[0].get())) << image.path;
    sizes.insert(size);
  }
  // All eight sizes must be present, not just some of them.
  EXPECT_EQ(sizes, (std::set<int>{16, 22, 24, 32, 48, 64, 128, 256}));
}

TEST(WindowIcon, ImagesThatDoNotDecodeAreSkipped) {
  const auto real = icon_assets().front();
  // The first 40 bytes of a real image: a valid start with the rest cut off.
  const std::string png_head = std::string(real.bytes.substr(0, 40));
  const std::array images{Asset{"/empty.png", ""}, Asset{"/text.png", "not an image at all"},
                          Asset{"/cut.png", png_head}, real};
  auto decoded = decode_icons(images);
  // Of the four inputs only the real image decodes. The other three are dropped without failing
  // the call.
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(gdk_pixbuf_get_width(decoded[0].get()), size_named_by(real.path));
}

}  // namespace
}  // namespace orvane::webview
