/*
 * Finds a compiled-in asset for a request path and chooses its Content-Type. `find_asset` cuts off
 * any query or fragment, maps "" or "/" to the start page, and needs an exact, case-sensitive path
 * match. `content_type_for` takes the extension of the last path segment, lowercases it, looks it
 * up in a fixed table, and falls back to "application/octet-stream".
 */
#include "webview/asset.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace orvane::webview {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // Passing the characters as `unsigned char` keeps `tolower` defined for bytes above 127.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view extension_of(std::string_view path) {
  auto slash = path.rfind('/');
  // The extension comes only from the last segment, so "/v1.2/app" has none. "/js/Main.JS" yields
  // "JS", which is then lowercased to "js".
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

}  // namespace

std::optional<Asset> find_asset(std::span<const Asset> assets, std::string_view request_path,
                                std::string_view start_page) {
  // With neither character present, `find_first_of` returns `npos` and `substr` keeps the whole
  // path.
  auto end = request_path.find_first_of("?#");
  auto path = request_path.substr(0, end);
  if (path.empty() || path == "/") path = start_page;
  // If two assets share a path, the first one listed wins.
  auto found = std::ranges::find(assets, path, &Asset::path);
  if (found == assets.end()) return std::nullopt;
  return *found;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types{{
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},
      {"txt", "text/plain; charset=utf-8"},
      {"wasm", "application/wasm"},
  }};
  auto ext = lower(extension_of(path));
  for (const auto& [known, type] : types) {
    if (ext == known) return type;
  }
  return "application/octet-stream";
}

}  // namespace orvane::webview
