/*
 * Tests find_asset against a two-entry table whose root file is /index.html, and tests
 * content_type_for on several extensions. Both "/" and "" must give the root file, a query or a
 * fragment is cut off before matching, and matching is case-sensitive and needs the leading slash.
 * Extensions, by contrast, match without regard to case and only in the last path segment.
 */
#include "webview/asset.h"

#include <gtest/gtest.h>

#include <array>

namespace orvane::webview {
namespace {

// The outer braces fill std::array and the inner ones its built-in array; each pair gives a path
// and its content.
const std::array<Asset, 2> kAssets{{{"/index.html", "<p>"}, {"/js/index.js", "go()"}}};

TEST(FindAsset, MapsRootQueryAndFragmentToTheFile) {
  struct Case {
    std::string_view request;
    std::string_view expected;  // empty: not found
  };
  const Case cases[] = {{"/", "/index.html"},           {"", "/index.html"},
                        {"/js/index.js", "/js/index.js"}, {"/js/index.js?v=2", "/js/index.js"},
                        {"/index.html#top", "/index.html"}, {"/missing.js", ""},
                        {"/JS/index.js", ""},            {"js/index.js", ""}};
  for (const auto& c : cases) {
    auto found = find_asset(kAssets, c.request, "/index.html");
    if (c.expected.empty()) {
      EXPECT_FALSE(found) << c.request;
    } else {
      ASSERT_TRUE(found) << c.request;
      EXPECT_EQ(found->path, c.expected) << c.request;
    }
  }
}

TEST(ContentType, ScriptsAreJavascriptSoThatModulesRun) {
  EXPECT_EQ(content_type_for("/js/index.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("/js/INDEX.MJS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_for("/a.Css"), "text/css; charset=utf-8");
  EXPECT_EQ(content_type_for("/icon.svg"), "image/svg+xml");
  EXPECT_EQ(content_type_for("/no_extension"), "application/octet-stream");
  // A ".js" in a folder name does not count as the file's extension.
  EXPECT_EQ(content_type_for("/dir.js/file"), "application/octet-stream");
}

}  // namespace
}  // namespace orvane::webview
