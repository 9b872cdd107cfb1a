/*
 * Finds the user's data and cache folders in the environment. The named XDG variable is used if it
 * holds an absolute path; otherwise a fixed folder below $HOME is used; otherwise an error text is
 * returned.
 */
#include "webview/user_dirs.h"

#include <cstdlib>

namespace orvane::webview {

namespace {

std::expected<std::filesystem::path, std::string> xdg_dir(const char* variable,
                                                          const char* below_home) {
  const char* value = std::getenv(variable);
  // A relative value is ignored, not resolved against the working directory: XDG_CACHE_HOME=cache
  // with HOME=/home/a gives /home/a/.cache.
  if (value != nullptr && *value != '\0' && std::filesystem::path(value).is_absolute()) {
    return std::filesystem::path(value);
  }
  const char* home = std::getenv("HOME");
  // An empty or relative HOME gives the error, too.
  if (home == nullptr || *home == '\0' || !std::filesystem::path(home).is_absolute()) {
    return std::unexpected(std::string("neither ") + variable + " nor HOME names a folder");
  }
  return std::filesystem::path(home) / below_home;
}

}  // namespace

std::expected<std::filesystem::path, std::string> user_data_dir() {
  return xdg_dir("XDG_DATA_HOME", ".local/share");
}

std::expected<std::filesystem::path, std::string> user_cache_dir() {
  return xdg_dir("XDG_CACHE_HOME", ".cache");
}

}  // namespace orvane::webview
