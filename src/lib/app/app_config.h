#pragma once

// The program's compiled-in configuration: its identifier, name and version, and the one
// window that shows the page.

#include <string_view>

#include "webview/app_config.h"

namespace orvane {

// Reverse-domain application identifier; it names the folder of the page's own web data.
inline constexpr std::string_view application_identifier = "com.velmarin.orvane-desktop";

// Window "main", titled "ORVANE_DESKTOP", 760 by 580 (at least 760 by 580, at most 1060 by
// 580: the playlist panel widens it), showing "/index.html".
webview::AppConfig app_configuration();

}  // namespace orvane
