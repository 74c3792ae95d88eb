// The applications a user can exclude: the desktop entries of XDG_DATA_HOME and XDG_DATA_DIRS
// (shown ones only), each with its name and an icon file found in the icon themes or pixmaps.
// Applications are named by desktop-entry id, the id the capture helper records for a window.
// Threading: immutable once loaded; load() reads the file system, so call it off the GUI thread
// or once at start-up.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vantorel/screen/application_id.hpp"

namespace vantorel::settings {

struct DesktopApplication {
    std::string id;
    std::string name;
    std::string iconPath;  // empty when no icon file was found
};

class DesktopApplications {
public:
    [[nodiscard]] static DesktopApplications load(const std::vector<std::filesystem::path>& dataDirs);

    [[nodiscard]] const DesktopApplication* find(const std::string& id) const;
    // Shown entries with a name, ordered by name.
    [[nodiscard]] const std::vector<DesktopApplication>& all() const noexcept { return applications_; }

private:
    std::vector<DesktopApplication> applications_;
    std::vector<DesktopApplication> hidden_;
};

}  // namespace vantorel::settings
