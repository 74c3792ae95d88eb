// Which application a window belongs to, in the terms the capture helper uses for a bundle
// identifier: the desktop-entry id from `_GTK_APPLICATION_ID`, else the flatpak id of the
// owning process, else the id of the `.desktop` file whose `StartupWMClass` matches the
// window's `WM_CLASS`, else the `WM_CLASS` class name. The name shown for it is the desktop
// entry's `Name`, else the `WM_CLASS` class name.
// Threading: a DesktopEntryIndex is immutable once loaded and may be read from any thread;
// the free functions are safe to call from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantorel::screen {

struct DesktopEntry {
    std::string id;  // file name without ".desktop", sub-directories joined by "-"
    std::optional<std::string> name;
    std::optional<std::string> startup_wm_class;
    std::optional<std::string> icon;  // a theme icon name or an absolute path
    bool no_display = false;          // NoDisplay=true or Hidden=true: not offered in menus
};

class DesktopEntryIndex {
public:
    DesktopEntryIndex() = default;
    // Reads "<dir>/applications" of each directory, earlier directories taking precedence
    // for the same id (Locations::data_search_folders() gives the user's). Unreadable files and
    // directories are skipped.
    [[nodiscard]] static DesktopEntryIndex load(const std::vector<std::filesystem::path>& data_dirs);

    [[nodiscard]] const DesktopEntry* find_id(std::string_view id) const;
    [[nodiscard]] const DesktopEntry* find_startup_wm_class(std::string_view wm_class) const;
    [[nodiscard]] const std::vector<DesktopEntry>& entries() const noexcept { return entries_; }

private:
    std::vector<DesktopEntry> entries_;
    std::unordered_map<std::string, std::size_t> by_id_;
    std::unordered_map<std::string, std::size_t> by_wm_class_;
};

// The file a desktop entry's Icon value names: an absolute path as it is; else, in each data
// directory in turn, the scalable or largest bitmap icon of `theme` (when given) and then of
// hicolor, else a pixmap. None when no such regular file exists.
[[nodiscard]] std::optional<std::filesystem::path> desktop_icon_file(
    std::string_view icon, const std::vector<std::filesystem::path>& data_dirs, std::string_view theme = {});

// What X11 says about a window's application.
struct WindowApplicationHints {
    std::optional<std::string> gtk_application_id;
    std::optional<std::int32_t> process_id;
    std::optional<std::string> wm_class_instance;
    std::optional<std::string> wm_class_class;
};

struct ApplicationIdentity {
    std::optional<std::string> id;
    std::optional<std::string> name;
    bool operator==(const ApplicationIdentity&) const = default;
};

// `proc_root` is where the process table is mounted ("/proc"; tests pass a fixture).
[[nodiscard]] ApplicationIdentity identify_application(const WindowApplicationHints& hints,
                                                       const DesktopEntryIndex& desktop_entries,
                                                       const std::filesystem::path& proc_root = "/proc");

// The "[Application] name" of the process's /.flatpak-info, when it runs inside a flatpak.
[[nodiscard]] std::optional<std::string> flatpak_application_id(std::int32_t process_id,
                                                                const std::filesystem::path& proc_root = "/proc");

}  // namespace vantorel::screen
