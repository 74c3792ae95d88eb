// Which renderer the application's Qt Quick windows use. Where OpenGL is a software rasterizer
// (a virtual machine, a remote X display, Xvfb), every frame of the full-screen overlay is drawn
// whole on the CPU, so a blinking text cursor costs a few percent of a core and a typed query
// seconds; Qt Quick's own software renderer then repaints only what changed. A GPU keeps OpenGL,
// and a renderer the user chose (QT_QUICK_BACKEND, QSG_RHI_BACKEND in the Environment main read)
// is left alone.
// Threading: GUI thread, after the application object exists and before any window.
#pragma once

#include <filesystem>
#include <string_view>

#include "vantorel/common/environment.hpp"

namespace vantorel::app {

// The GL_RENDERER string names a rasterizer that runs on the CPU.
bool isSoftwareRasterizer(std::string_view glRenderer);
// Whether `devices` (/dev) holds a graphics device OpenGL could draw on: a DRM card or render
// node, or NVIDIA's device. Without one OpenGL is a rasterizer on the CPU, and asking it which
// (a context of its own) would load tens of megabytes of it for nothing.
bool hasGraphicsDevice(const std::filesystem::path& devices);

void chooseSceneGraphBackend(const common::Environment& environment);

// Qt's raster painting cuts every large fill, blend and image conversion into bands of 64 lines,
// each a task on Qt's global pool, and waits for them all: a frame that redraws the overlay (a
// still cross-fading under the chrome) woke up to one thread per core for every layer it drew,
// and the wake-ups cost more CPU than the bands themselves. One thread draws the bands instead,
// one after another while the frame waits, so a layer costs one hand-off and not one for each
// band; what is drawn is the same. The application's own work stays off that pool (on the
// shell::BackgroundPool the root hands down), so painting never waits behind it.
void limitPaintingThreads();

}  // namespace vantorel::app
