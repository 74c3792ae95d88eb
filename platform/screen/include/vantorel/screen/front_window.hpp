// The front application and a process's front window, as the capture helper's accessibility
// step and still capture see them. `FrontWindowSource` is the window system behind the lookups
// (X11 with EWMH in the helper, a scripted source in tests): the focused application, the
// on-screen window list front to back, and the application of a process. Every lookup asks the
// source afresh, except `frontmost_application_id` of the watched X11 source, which asks again
// only after the server told it of a change that could alter the answer.
// Threading: a source may be used from any thread as long as its implementation allows it (the
// X11 source does).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/screen/application_id.hpp"
#include "vantorel/screen/display_connection.hpp"

namespace vantorel::screen {

// The bundle identifier of the menu-bar application, which is never captured.
inline constexpr std::string_view menu_bar_application_id = "dev.vantorel.app";

enum class ActivationPolicy {
    Regular,    // an ordinary application: it owns a normal window shown in the task bar
    Accessory,  // only panels, docks, utility windows or windows kept out of the task bar
};

struct RunningApplication {
    std::int32_t process_id = 0;
    std::optional<std::string> bundle_identifier;
    std::optional<std::string> localized_name;
    ActivationPolicy activation_policy = ActivationPolicy::Accessory;
    bool operator==(const RunningApplication&) const = default;
};

// One entry of the on-screen window list. Layer 0 holds ordinary application windows.
struct WindowServerEntry {
    std::uint32_t window_number = 0;
    std::int32_t layer = 0;
    std::optional<std::int32_t> owner_pid;
    std::optional<std::string> name;
    bool operator==(const WindowServerEntry&) const = default;
};

class FrontWindowSource {
public:
    virtual ~FrontWindowSource() = default;

    // The application of the focused window; none when no window has the focus.
    [[nodiscard]] virtual std::optional<RunningApplication> frontmost_application() = 0;
    // The bundle identifier of the focused window's application, for callers that ask many times
    // a second.
    [[nodiscard]] virtual std::optional<std::string> frontmost_application_id();
    // On-screen windows front to back, desktop windows left out; none when the list cannot be had.
    [[nodiscard]] virtual std::optional<std::vector<WindowServerEntry>> window_list() = 0;
    // None when the process owns no window.
    [[nodiscard]] virtual std::optional<RunningApplication> running_application(std::int32_t process_id) = 0;
};

// The X11 source: `_NET_ACTIVE_WINDOW`, `_NET_CLIENT_LIST_STACKING`, `_NET_WM_PID` (else the
// X-Resource extension's process of the window's client), the window names, `WM_CLASS`,
// `_GTK_APPLICATION_ID`, window type and state. The connection must outlive it.
[[nodiscard]] std::unique_ptr<FrontWindowSource> make_x11_front_window_source(const DisplayConnection& display,
                                                                              DesktopEntryIndex desktop_entries);
// The same lookups on a connection of its own to the named display (DISPLAY as the program's
// Environment gives it), for a caller
// that asks for the front application many times a second: between the server's notices of a
// focus change or of a change to the focused window, `frontmost_application_id` answers from what
// it found last.
[[nodiscard]] std::expected<std::unique_ptr<FrontWindowSource>, ScreenError> open_watched_front_window_source(
    const std::string& display_name, DesktopEntryIndex desktop_entries);

// The application to capture: the front application unless it is the menu-bar application
// (or has none), else the owner of the frontmost layer-0 window whose application is regular
// and not the menu-bar application.
[[nodiscard]] std::optional<RunningApplication> captured_foreground_application(FrontWindowSource& source);
// The frontmost layer-0 window of the process.
[[nodiscard]] std::optional<WindowServerEntry> front_window_info(FrontWindowSource& source, std::int32_t process_id);
[[nodiscard]] std::optional<std::uint32_t> front_window_id(FrontWindowSource& source, std::int32_t process_id);

}  // namespace vantorel::screen
