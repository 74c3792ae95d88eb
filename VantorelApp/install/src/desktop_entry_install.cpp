#include "vantorel/app_install/desktop_entry_install.hpp"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <fstream>
#include <iterator>

#include "vantorel/app_install/vantorel_mark.hpp"
#include "vantorel/common/atomic_file.hpp"
#include "vantorel/common/private_dir.hpp"
#include "vantorel/shell/application_bundle.hpp"
#include "vantorel/shell/vantorel_log.hpp"

namespace vantorel::app::VantorelDesktopEntry {
namespace {

constexpr int kDesktopIconSize = 256;

std::filesystem::path desktopDataHome(const common::Locations& locations) {
    return locations.data_home.value_or(std::filesystem::path(".local") / "share");
}

const std::string& desktopId() {
    return shell::ApplicationBundle::current().bundleIdentifier;
}

// A string value of the key file: its one escape is the backslash's.
std::string keyFileValue(const std::string& text) {
    std::string value;
    for (const char c : text) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

// One argument of an Exec line: quoted, the characters reserved inside quotes escaped and the
// field code character doubled.
std::string execArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
        if (c == '%') quoted += '%';
    }
    return quoted + "\"";
}

std::string iconBytes() {
    QImage image(kDesktopIconSize, kDesktopIconSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(28, 28, 32));
    painter.drawRoundedRect(QRectF(8, 8, kDesktopIconSize - 16, kDesktopIconSize - 16), 48, 48);
    // The 18-point glyph fills the tile's middle 160 pixels.
    painter.translate(48, 48);
    painter.scale(160.0 / 18.0, 160.0 / 18.0);
    VantorelMark::paint(painter, QColor(255, 255, 255), 1.55);
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png.toStdString();
}

std::string installedBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::expected<void, std::string> writeIfDifferent(const std::filesystem::path& path, const std::string& bytes) {
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error) && installedBytes(path) == bytes) return {};
    // Others read the launcher's folders but never write to them, whatever the file-creation mask.
    if (auto made = common::create_directories_with_mode(path.parent_path(), 0755); !made) {
        return std::unexpected(made.error().text());
    }
    if (auto written = common::write_file_atomically(path, std::string_view(bytes), 0644); !written) {
        return std::unexpected("cannot write " + path.string() + ": " + written.error().message);
    }
    return {};
}

}  // namespace

std::filesystem::path entryPath(const common::Locations& locations) {
    return desktopDataHome(locations) / "applications" / (desktopId() + ".desktop");
}

std::filesystem::path iconPath(const common::Locations& locations) {
    return desktopDataHome(locations) / "icons" / "hicolor" / "256x256" / "apps" / (desktopId() + ".png");
}

std::string entryText(const std::filesystem::path& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Vantorel\n"
           "Comment=Private, local screen memory\n"
           "Exec=" +
           keyFileValue(execArgument(executable.string())) +
           "\n"
           "TryExec=" +
           keyFileValue(executable.string()) +
           "\n"
           "Icon=" +
           desktopId() +
           "\n"
           "Terminal=false\n"
           "Categories=Utility;\n"
           "StartupWMClass=" +
           desktopId() + "\n";
}

std::expected<void, std::string> installNow(const common::Locations& locations) {
    const auto executable = shell::ApplicationBundle::current().folder / "Vantorel";
    // A key file value holds one line.
    if (executable.string().find_first_of("\n\r") != std::string::npos) {
        return std::unexpected("the application's path holds a line break: " + executable.string());
    }
    if (auto icon = writeIfDifferent(iconPath(locations), iconBytes()); !icon) return icon;
    return writeIfDifferent(entryPath(locations), entryText(executable));
}

void install(common::Locations locations, QThreadPool& calls) {
    [[maybe_unused]] auto started = QtConcurrent::run(&calls, [locations = std::move(locations)] {
        if (auto installed = installNow(locations); !installed) {
            shell::VantorelLog::info("could not install the desktop entry: " + installed.error());
        }
    });
}

}  // namespace vantorel::app::VantorelDesktopEntry
