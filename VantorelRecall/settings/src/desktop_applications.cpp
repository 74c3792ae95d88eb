#include "vantorel/settings/desktop_applications.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace vantorel::settings {
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> environmentDataDirs() {
    std::vector<fs::path> dirs;
    if (const char* home = std::getenv("XDG_DATA_HOME"); home && *home == '/') dirs.emplace_back(home);
    else if (const char* user = std::getenv("HOME"); user && *user == '/') dirs.push_back(fs::path(user) / ".local/share");
    const char* list = std::getenv("XDG_DATA_DIRS");
    std::string_view rest = list && *list ? list : "/usr/local/share:/usr/share";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const auto part = rest.substr(0, colon);
        if (!part.empty() && part.front() == '/') dirs.emplace_back(part);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return dirs;
}

// An icon name as a file: an absolute path as it is, else the largest bitmap or the scalable
// icon of the hicolor theme, else a pixmap.
std::string iconFile(const std::optional<std::string>& icon, const std::vector<fs::path>& dataDirs) {
    if (!icon || icon->empty()) return {};
    std::error_code error;
    if (icon->front() == '/') return fs::is_regular_file(*icon, error) ? *icon : std::string();
    if (icon->find('/') != std::string::npos) return {};
    constexpr std::array<std::string_view, 6> sizes{"scalable", "256x256", "128x128", "64x64", "48x48", "32x32"};
    constexpr std::array<std::string_view, 2> extensions{".svg", ".png"};
    for (const auto& dir : dataDirs) {
        for (const auto size : sizes) {
            for (const auto extension : extensions) {
                const auto path = dir / "icons/hicolor" / size / "apps" / (*icon + std::string(extension));
                if (fs::is_regular_file(path, error)) return path.string();
            }
        }
        for (const auto extension : extensions) {
            const auto path = dir / "pixmaps" / (*icon + std::string(extension));
            if (fs::is_regular_file(path, error)) return path.string();
        }
    }
    return {};
}

}  // namespace

DesktopApplications DesktopApplications::load(const std::vector<fs::path>& dataDirs) {
    DesktopApplications out;
    const auto index = screen::DesktopEntryIndex::load(dataDirs);
    for (const auto& entry : index.entries()) {
        if (!entry.name) continue;
        DesktopApplication app{entry.id, *entry.name, iconFile(entry.icon, dataDirs)};
        (entry.no_display ? out.hidden_ : out.applications_).push_back(std::move(app));
    }
    std::ranges::sort(out.applications_, {}, &DesktopApplication::name);
    return out;
}

DesktopApplications DesktopApplications::loadFromEnvironment() { return load(environmentDataDirs()); }

const DesktopApplication* DesktopApplications::find(const std::string& id) const {
    for (const auto* list : {&applications_, &hidden_}) {
        const auto it = std::ranges::find(*list, id, &DesktopApplication::id);
        if (it != list->end()) return &*it;
    }
    return nullptr;
}

}  // namespace vantorel::settings
