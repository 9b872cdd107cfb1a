/*
 * Checks is_own_origin against a table of URIs with the scheme "orvane" passed in.
 */
#include "webview/origin.h"

#include <gtest/gtest.h>

namespace orvane::webview {
namespace {

TEST(OwnOrigin, OnlyTheProgramsSchemeOnLocalhost) {
  struct Case {
    const char* uri;
    bool own;
  };
  // Only that scheme, in any letter case, on a bare localhost host counts; a port, user info,
  // another host or a host that merely starts with localhost is refused, as are other schemes and
  // empty or malformed text.
  const Case cases[] = {
      {"orvane://localhost/index.html", true},
      {"orvane://localhost/", true},
      {"ORVANE://localhost/js/index.js?x=1", true},
      {"orvane://localhost:8080/index.html", false},
      {"orvane://user@localhost/index.html", false},
      {"orvane://evil.example/index.html", false},
      {"orvane://localhost.evil.example/", false},
      {"https://localhost/index.html", false},
      {"file:///home/user/song.mp3", false},
      {"data:text/html,<p>x</p>", false},
      {"about:blank", false},
      {"not a uri", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_own_origin(c.uri, "orvane"), c.own) << c.uri;
}

}  // namespace
}  // namespace orvane::webview
