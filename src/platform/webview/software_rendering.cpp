/*
 * Tells whether OpenGL here draws on the CPU by opening an EGL display, making an OpenGL ES 2
 * context without a surface and matching its GL_RENDERER string against known software renderer
 * names. The display and context exist only for this query and are torn down before it returns.
 */
#include "webview/software_rendering.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace orvane::webview {

namespace {

bool contains_ignoring_case(std::string_view text, std::string_view part) {
  auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  // Case is folded byte by byte, so "LLVMpipe" matches "llvmpipe".
  return std::search(text.begin(), text.end(), part.begin(), part.end(), same) != text.end();
}

bool has_extension(const char* extensions, std::string_view name) {
  if (extensions == nullptr) return false;
  std::string_view list(extensions);
  // Names must stand as whole space-separated words, so a longer extension that starts or ends
  // with the name does not count; each later occurrence is tried in turn.
  for (std::size_t at = list.find(name); at != std::string_view::npos; at = list.find(name, at + 1)) {
    bool starts = at == 0 || list[at - 1] == ' ';
    bool ends = at + name.size() == list.size() || list[at + name.size()] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

// The display WebKit's web process draws with: Mesa's surfaceless platform where the client
// library has it, else the default display.
EGLDisplay open_display() {
  // Client extensions are asked of no display; the list may be null, which has_extension treats as
  // having none.
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  auto get_platform_display =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  EGLDisplay display = EGL_NO_DISPLAY;
  if (get_platform_display != nullptr && has_extension(client, "EGL_MESA_platform_surfaceless")) {
    display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  }
  // Falls back to the default display when the surfaceless platform is missing or gives no
  // display.
  if (display == EGL_NO_DISPLAY) display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  return display;
}

// GL_RENDERER of a context without a surface; empty when none can be made.
std::string renderer_of(EGLDisplay display) {
  if (!has_extension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context") ||
      !eglBindAPI(EGL_OPENGL_ES_API)) {
    return {};
  }
  constexpr std::array<EGLint, 3> kAttributes{EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, kAttributes.data());
  if (context == EGL_NO_CONTEXT) return {};
  std::string renderer;
  if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (name != nullptr) renderer = name;
    // The context is made current to no surface and released before it is destroyed.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  eglDestroyContext(display, context);
  return renderer;
}

}  // namespace

bool is_software_renderer(std::string_view renderer) {
  // Mesa's CPU renderers, Google's SwiftShader, and the CPU adapter that Windows lends to
  // machines without a GPU (Mesa's D3D12 driver under WSL names it).
  constexpr std::array<std::string_view, 6> kSoftware{
      "llvmpipe", "softpipe", "swrast", "SwiftShader", "Software Rasterizer", "Basic Render Driver"};
  return std::ranges::any_of(kSoftware, [&](std::string_view part) {
    return contains_ignoring_case(renderer, part);
  });
}

std::optional<std::string> software_gl_renderer() {
  EGLDisplay display = open_display();
  if (display == EGL_NO_DISPLAY) return std::nullopt;
  EGLint major = 0;
  EGLint minor = 0;
  // A display that fails to initialize is not terminated.
  if (!eglInitialize(display, &major, &minor)) return std::nullopt;
  std::string renderer = renderer_of(display);
  eglTerminate(display);
  // An empty renderer, when no context could be made, matches no software name and so gives
  // nothing.
  if (!is_software_renderer(renderer)) return std::nullopt;
  return renderer;
}

}  // namespace orvane::webview
