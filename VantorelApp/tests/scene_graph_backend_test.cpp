#include "vantorel/app/scene_graph_backend.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "vantorel/test_support/temp_dir.hpp"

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

TEST(SceneGraphBackend, AGraphicsDeviceIsADrmNodeOrNvidias) {
    struct Case {
        std::vector<std::string> files;
        bool device;
    };
    const Case cases[] = {
        {{}, false},           {{"dri/by-path"}, false}, {{"dri/renderD128"}, true},
        {{"dri/card0"}, true}, {{"nvidia0"}, true},      {{"nvidiactl"}, false},
    };
    for (const auto& c : cases) {
        const test_support::TempDir devices;
        for (const auto& file : c.files) {
            std::filesystem::create_directories((devices.path() / file).parent_path());
            std::ofstream(devices.path() / file).flush();
        }
        EXPECT_EQ(hasGraphicsDevice(devices.path()), c.device) << (c.files.empty() ? "" : c.files[0]);
    }
}

}  // namespace
}  // namespace vantorel::app
