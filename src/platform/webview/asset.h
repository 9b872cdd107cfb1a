#pragma once
// A file of the page, compiled into the program (see orvane_embed_assets in
// embed_assets.cmake), and the rules by which the window serves it.

#include <optional>
#include <span>
#include <string_view>

namespace orvane::webview {

struct Asset {
  std::string_view path;   // below the page's root, with a leading "/": "/js/index.js"
  std::string_view bytes;  // the file's content, not terminated
};

// The asset for a request path; "/" and "" stand for `start_page` (given with a leading "/").
// A query or fragment in `request_path` is ignored.
std::optional<Asset> find_asset(std::span<const Asset> assets, std::string_view request_path,
                                std::string_view start_page);

// The Content-Type the window sends for a path, chosen by its extension (any letter case);
// scripts are "text/javascript" so that module scripts run.
std::string_view content_type_for(std::string_view path);

}  // namespace orvane::webview
