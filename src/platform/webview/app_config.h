#pragma once
// The compiled-in configuration the program hands to the window layer.

#include <string>

namespace orvane::webview {

struct WindowConfig {
  std::string label = "main";
  std::string title;
  int width = 0;  // logical pixels
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  int max_width = 0;
  int max_height = 0;
};

struct AppConfig {
  // Reverse-domain application identifier ("com.example.app"); names the folder of the
  // page's stored web data and the window class.
  std::string identifier;
  std::string name;     // shown to automation clients
  std::string version;  // "major.minor.patch"
  // The page is served from "<scheme>://localhost/"; `start_page` is the asset shown first.
  std::string scheme = "orvane";
  std::string start_page = "/index.html";
  WindowConfig window;
};

}  // namespace orvane::webview
