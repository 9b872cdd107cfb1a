#pragma once
// Whether this desktop's OpenGL is drawn by the CPU (Mesa's llvmpipe under a virtual or remote
// display, a machine without a usable GPU), which decides how the window's page is composited.

#include <optional>
#include <string>
#include <string_view>

namespace orvane::webview {

// Whether an OpenGL renderer name (GL_RENDERER) names a renderer that draws on the CPU.
bool is_software_renderer(std::string_view renderer);

// The renderer's name when OpenGL here draws on the CPU; nothing when it is a GPU's, or when
// there is no OpenGL to ask (WebKit then composites without it anyway). Loads the GL driver,
// which takes tens of milliseconds: call it off the main thread.
std::optional<std::string> software_gl_renderer();

}  // namespace orvane::webview
