#include "vantorel/settings/desktop_applications.hpp"

#include <algorithm>

namespace vantorel::settings {
namespace fs = std::filesystem;

DesktopApplications DesktopApplications::load(const std::vector<fs::path>& dataDirs) {
    DesktopApplications out;
    const auto index = screen::DesktopEntryIndex::load(dataDirs);
    for (const auto& entry : index.entries()) {
        if (!entry.name) continue;
        const auto icon = entry.icon ? screen::desktop_icon_file(*entry.icon, dataDirs) : std::nullopt;
        DesktopApplication app{entry.id, *entry.name, icon ? icon->string() : std::string()};
        (entry.no_display ? out.hidden_ : out.applications_).push_back(std::move(app));
    }
    std::ranges::sort(out.applications_, {}, &DesktopApplication::name);
    return out;
}

const DesktopApplication* DesktopApplications::find(const std::string& id) const {
    for (const auto* list : {&applications_, &hidden_}) {
        const auto it = std::ranges::find(*list, id, &DesktopApplication::id);
        if (it != list->end()) return &*it;
    }
    return nullptr;
}

}  // namespace vantorel::settings
