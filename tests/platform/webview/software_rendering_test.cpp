/*
 * Checks is_software_renderer against renderer strings of the kind a graphics driver reports.
 * Names of CPU rasterizers count in any letter case, also nested inside an ANGLE or D3D12 wrapper
 * name, while hardware drivers, a virtualized GPU and the empty string do not.
 */
#include "webview/software_rendering.h"

#include <gtest/gtest.h>

namespace orvane::webview {
namespace {

TEST(SoftwareRenderer, OnlyRenderersThatDrawOnTheCpu) {
  struct Case {
    const char* renderer;
    bool software;
  };
  // The two D3D12 rows show that the wrapper name alone decides nothing; only the adapter named
  // inside it does.
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"LLVMPIPE (LLVM 19.1.7, 128 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Mesa X11 swrast", true},
      {"Google SwiftShader", true},
      {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)", true},
      {"D3D12 (Microsoft Basic Render Driver)", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {"NVIDIA GeForce GTX 1080/PCIe/SSE2", false},
      {"virgl (Intel(R) Iris(R) Xe Graphics)", false},
      {"D3D12 (NVIDIA GeForce RTX 3060)", false},
      {"Apple M2", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_software_renderer(c.renderer), c.software) << c.renderer;
}

}  // namespace
}  // namespace orvane::webview
