#include "vantorel/app/scene_graph_backend.hpp"

#include <QtCore/QThreadPool>
#include <QtGui/QOffscreenSurface>
#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLFunctions>
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "vantorel/common/ascii_case.hpp"
#include "vantorel/shell/vantorel_log.hpp"

namespace vantorel::app {
namespace {

// The GL_RENDERER of a context made on the default display; none when there is no OpenGL.
std::optional<std::string> openGlRenderer() {
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface)) return std::nullopt;
    const auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    std::optional<std::string> name;
    if (renderer) name = renderer;
    context.doneCurrent();
    return name;
}

}  // namespace

bool isSoftwareRasterizer(std::string_view glRenderer) {
    // Mesa's llvmpipe, softpipe and swrast, and the rasterizers of Windows and macOS guests.
    static constexpr std::array<std::string_view, 4> rasterizers = {"llvmpipe", "softpipe", "software rasterizer",
                                                                    "swrast"};
    const std::string folded = common::ascii_lowercase(glRenderer);
    return std::any_of(rasterizers.begin(), rasterizers.end(),
                       [&](std::string_view name) { return folded.find(name) != std::string::npos; });
}

bool hasGraphicsDevice(const std::filesystem::path& devices) {
    std::error_code ignored;
    if (std::filesystem::exists(devices / "nvidia0", ignored)) return true;
    for (const auto& entry : std::filesystem::directory_iterator(devices / "dri", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("card") || name.starts_with("renderD")) return true;
    }
    return false;
}

void chooseSceneGraphBackend(const common::Environment& environment) {
    if (environment.value("QT_QUICK_BACKEND") || environment.value("QSG_RHI_BACKEND")) return;
    std::optional<std::string> renderer;
    if (hasGraphicsDevice("/dev")) {
        renderer = openGlRenderer();
        if (renderer && !isSoftwareRasterizer(*renderer)) return;
    }
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    shell::VantorelLog::info(std::string("windows drawn by Qt Quick's software renderer: ") +
                             (renderer ? "OpenGL is " + *renderer : "no graphics device for OpenGL"));
}

void limitPaintingThreads() {
    QThreadPool::globalInstance()->setMaxThreadCount(1);
}

}  // namespace vantorel::app
