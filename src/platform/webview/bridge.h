#pragma once
// The script the window installs in the page (bridge.js) and the scripts that hand it events.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::webview {

// Name of the script message handler the bridge posts to.
inline constexpr std::string_view kMessageHandler = "orvane";

// The largest message the page may post (the command, its arguments and the framing), and the
// refusal of a larger one. No command needs more than a fraction of it.
inline constexpr std::size_t kMessageSizeLimit = 1024 * 1024;
inline constexpr const char* kMessageTooLarge = "refused: a message from the page may hold at most 1 MiB";

std::string_view bridge_script();

// A JavaScript string literal holding `text` (invalid UTF-8 replaced).
std::string js_string_literal(std::string_view text);

// A script that hands one event to the page's listeners.
std::string event_delivery_script(std::string_view event, std::string_view payload_json);

}  // namespace orvane::webview
