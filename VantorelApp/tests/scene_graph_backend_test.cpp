#include "vantorel/app/scene_graph_backend.hpp"

#include <gtest/gtest.h>

namespace vantorel::app {
namespace {

TEST(SceneGraphBackend, OnlyARasterizerOnTheCpuTakesTheSoftwareRenderer) {
    struct Case {
        const char* renderer;
        bool software;
    };
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa DRI swrast", true},
        {"GDI Generic / Software Rasterizer", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"NVIDIA GeForce GTX 1650/PCIe/SSE2", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isSoftwareRasterizer(c.renderer), c.software) << c.renderer;
}

}  // namespace
}  // namespace vantorel::app
