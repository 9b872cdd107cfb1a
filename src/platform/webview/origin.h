#pragma once
// The page's own origin: the only place the window may show and the only sender whose
// messages reach the program.

#include <string>
#include <string_view>

namespace orvane::webview {

inline constexpr std::string_view kPageHost = "localhost";

// "<scheme>://localhost"
std::string own_origin(std::string_view scheme);

// True when `uri` is an absolute URI of scheme `scheme` (letter case ignored) on host
// "localhost" without user information or port: the origin the window serves.
bool is_own_origin(std::string_view uri, std::string_view scheme);

}  // namespace orvane::webview
