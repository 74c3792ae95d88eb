// One `capture_screen` command: the accessibility snapshot of the front window first, then a
// JPEG still of the display with the windows it must not show blacked out (the menu-bar
// application's, the excluded applications' and private browser windows, wherever they show:
// by the title rule, or by the accessibility tree of a window behind the front one),
// both written as private files and reported as two artifact events (still first) carrying the
// request id. A still that cannot be attributed safely (private browser window, front
// application or browser window changed) leaves no file and no event; each such still is
// counted by reason. A snapshot that did not come in time leaves the still without one.
// Runs on the main task, one at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "vantorel/screen/application_id.hpp"
#include "vantorel/screen/display.hpp"
#include "vantorel/screen/still.hpp"
#include "vantorel/shim_core/drop_counter.hpp"
#include "vantorel/shim_core/event_writer.hpp"
#include "vantorel/shim_core/options.hpp"
#include "vantorel/shim_core/shim_error.hpp"
#include "vantorel/shim_accessibility/browser_window_privacy.hpp"

namespace vantorel::shim {

// What the still may show: one display, without the windows of one application.
struct StillFilter {
    screen::Display display;
    std::string excluded_application_id;
};

// Applications whose windows no still shows, as the daemon's exclusion list names them
// (lower-cased).
using ExcludedApplications = std::set<std::string, std::less<>>;

// The area of the root window a still covers and whether the pointer is drawn into it.
struct StillConfiguration {
    screen::Rect area;
    screen::PointerInStill pointer = screen::PointerInStill::Shown;
};

// What the accessibility step found in front: the snapshot file it wrote (none when the
// snapshot did not come in time), with the check that the application (and for a browser, the
// window) it was taken of is still in front.
struct ForegroundSnapshot {
    std::optional<std::filesystem::path> file;
    std::function<bool()> is_current;
};

// Why no still may be taken: the names are the reasons the drop counter logs.
namespace drop_reason {
inline constexpr std::string_view no_front_application = "no_front_application";
inline constexpr std::string_view private_window = "private_window";
inline constexpr std::string_view foreground_changed = "foreground_changed";
// A browser whose accessibility tree could not be read in time: it may hold a private window.
inline constexpr std::string_view private_state_unknown = "private_state_unknown";
}  // namespace drop_reason
struct NoStill {
    std::string_view reason;
};

// The accessibility step as the still capture sees it. NoStill: no still may be taken; the
// step has sent any event that goes with that.
class AccessibilityStep {
public:
    virtual ~AccessibilityStep() = default;
    virtual std::expected<std::variant<ForegroundSnapshot, NoStill>, ShimError> take_snapshot(
        std::int64_t captured_at_ms, const std::filesystem::path& output_directory, EventWriter& events) = 0;
    // Of the browser windows one still shows, the ids of those it must black out: the ones
    // their trees tell private and the ones not decided yet. Answers at once, without the bus.
    virtual std::set<std::uint32_t> private_browser_windows(
        std::span<const shim_accessibility::BrowserWindow> windows) = 0;
};

// The X11 side of a still: the screenshot and the window list that says what to black out.
struct StillSource {
    const screen::DisplayConnection& display;
    const screen::DesktopEntryIndex& desktop_entries;
    screen::StillCamera& camera;  // on `display`
};

// What one capture works with besides its request id; all must outlive the call.
struct StillCaptureServices {
    const StillFilter& filter;
    const StillConfiguration& configuration;
    const Options& options;
    EventWriter& events;
    AccessibilityStep& accessibility;
    const StillSource& source;
    const ExcludedApplications& excluded;
    DropCounter& drops;
};

std::expected<void, ShimError> capture_screen(const std::string& request_id, const StillCaptureServices& services);

}  // namespace vantorel::shim
