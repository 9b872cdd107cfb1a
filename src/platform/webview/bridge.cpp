/*
 * Supplies the bridge script from the embedded assets and builds the scripts that pass events into
 * the page. Each value is quoted as a JavaScript string literal, so page or payload text can
 * neither end the string nor the statement around it.
 */
#include "webview/bridge.h"

#include <glib.h>

#include <cstdio>
#include <span>

#include "bridge_assets.h"

namespace orvane::webview {

std::string_view bridge_script() {
  // Looked up once, on the first call, and kept for the process; when the asset table has no
  // /bridge.js the script is empty.
  static const std::string_view script = [] {
    auto assets = bridge_assets();
    auto found = find_asset(assets, "/bridge.js", "/bridge.js");
    return found ? found->bytes : std::string_view{};
  }();
  return script;
}

std::string js_string_literal(std::string_view text) {
  // g_utf8_make_valid returns a new copy with invalid sequences replaced, which is freed only
  // after the loop below is done reading it.
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string_view utf8(valid);
  std::string out;
  out.reserve(utf8.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else if (c == 0xE2 && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(utf8[i + 2]) == 0xA8 ||
                static_cast<unsigned char>(utf8[i + 2]) == 0xA9)) {
      // LINE SEPARATOR and PARAGRAPH SEPARATOR end a line in older script parsers.
      out += static_cast<unsigned char>(utf8[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      // Skips the two continuation bytes already written as the escape.
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  g_free(valid);
  return out;
}

std::string event_delivery_script(std::string_view event, std::string_view payload_json) {
  return "window.__ORVANE_DELIVER__ && window.__ORVANE_DELIVER__(" + js_string_literal(event) +
         ", " + js_string_literal(payload_json) + ");";
}

}  // namespace orvane::webview
