#pragma once
// The user's data and cache folders, read from the environment at every call (GLib caches its
// first answer, and tests point each case at folders of its own).

#include <expected>
#include <filesystem>
#include <string>

namespace orvane::webview {

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share.
std::expected<std::filesystem::path, std::string> user_data_dir();

// $XDG_CACHE_HOME when it is an absolute path, else $HOME/.cache.
std::expected<std::filesystem::path, std::string> user_cache_dir();

}  // namespace orvane::webview
