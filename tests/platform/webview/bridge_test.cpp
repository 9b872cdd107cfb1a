/*
 * Checks that js_string_literal turns text into a double-quoted JavaScript string literal, and
 * that the compiled-in bridge script mentions __ORVANE__.
 */
#include "webview/bridge.h"

#include <gtest/gtest.h>

namespace orvane::webview {
namespace {

TEST(JsStringLiteral, EscapesWhatWouldBreakTheScript) {
  struct Case {
    std::string_view text;
    std::string_view literal;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"line\nfeed\t", "\"line\\u000afeed\\u0009\""},
      {"sep\xE2\x80\xA8" "ara\xE2\x80\xA9", "\"sep\\u2028ara\\u2029\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"bad\xFF", "\"bad\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(js_string_literal(c.text), c.literal) << c.text;
}

TEST(BridgeScript, IsCompiledIn) {
  EXPECT_NE(bridge_script().find("__ORVANE__"), std::string_view::npos);
}

}  // namespace
}  // namespace orvane::webview
