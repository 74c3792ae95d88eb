// One `capture_screen` command: the accessibility snapshot of the front window first, then a
// JPEG still of the display with the menu-bar application's windows blacked out, both written
// as private files and reported as two artifact events (still first) carrying the request id.
// A still that cannot be attributed safely (private browser window, front application or
// browser window changed) leaves no file and no event. Runs on the main task, one at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "vantorel/screen/application_id.hpp"
#include "vantorel/screen/display.hpp"
#include "vantorel/screen/still.hpp"
#include "vantorel/shim/event_writer.hpp"
#include "vantorel/shim/options.hpp"
#include "vantorel/shim/shim_error.hpp"

namespace vantorel::shim {

// What the still may show: one display, without the windows of one application.
struct StillFilter {
    screen::Display display;
    std::string excluded_application_id;
};

// The area of the root window a still covers and whether the pointer is drawn into it.
struct StillConfiguration {
    screen::Rect area;
    screen::PointerInStill pointer = screen::PointerInStill::shown;
};

// A snapshot file written by the accessibility step, with the check that the application (and
// for a browser, the window) it was taken of is still in front.
struct ForegroundSnapshot {
    std::filesystem::path file;
    std::function<bool()> is_current;
};

// The accessibility step as the still capture sees it. None: no still may be taken (no front
// application, a private browser window, or the foreground changed); the step has sent any
// event that goes with that.
class AccessibilityStep {
public:
    virtual ~AccessibilityStep() = default;
    virtual std::expected<std::optional<ForegroundSnapshot>, ShimError> take_snapshot(
        std::int64_t captured_at_ms, const std::filesystem::path& output_directory, EventWriter& events) = 0;
};

// The X11 side of a still: the screenshot and the window list that says what to black out.
struct StillSource {
    const screen::DisplayConnection& display;
    const screen::DesktopEntryIndex& desktop_entries;
};

std::expected<void, ShimError> capture_screen(const std::string& request_id, const StillFilter& filter,
                                              const StillConfiguration& configuration, const Options& options,
                                              EventWriter& events, AccessibilityStep& accessibility,
                                              const StillSource& source);

}  // namespace vantorel::shim
