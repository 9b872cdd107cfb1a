/*
 * Builds the page's origin and checks URIs against it by parsing them with GLib and comparing
 * their parts.
 */
#include "webview/origin.h"

#include <glib.h>

namespace orvane::webview {

std::string own_origin(std::string_view scheme) {
  return std::string(scheme) + "://" + std::string(kPageHost);
}

bool is_own_origin(std::string_view uri, std::string_view scheme) {
  std::string text(uri);
  GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return false;
  const char* uri_scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  std::string wanted(scheme);
  // The scheme is compared ignoring case and the host exactly; any user info or explicit port
  // makes the URI foreign, so "<scheme>://localhost:80/" is refused.
  bool same = uri_scheme != nullptr && g_ascii_strcasecmp(uri_scheme, wanted.c_str()) == 0 &&
              host != nullptr && std::string_view(host) == kPageHost &&
              g_uri_get_userinfo(parsed) == nullptr && g_uri_get_port(parsed) == -1;
  g_uri_unref(parsed);
  return same;
}

}  // namespace orvane::webview
