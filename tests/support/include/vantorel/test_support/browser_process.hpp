// The system's real browsers for the tests that record them: each on a fresh profile, without
// first-run pages, sync or background traffic, and its window placed where the test wants it.
// Browsers start slowly here, so the waits are generous.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vantorel/screen/display_connection.hpp"
#include "vantorel/screen/window_list.hpp"
#include "vantorel/test_support/child_process.hpp"

namespace vantorel::test_support {

enum class Browser { Chromium, Firefox };

struct BrowserStart {
    Browser browser = Browser::Chromium;
    bool private_window = false;
    std::string address = "about:blank";
};

// The command line that opens one window; the profile directory is made (Firefox's with
// preferences that skip its first-run pages and a window that is not maximised).
[[nodiscard]] std::vector<std::string> browser_command(const BrowserStart& start, const std::filesystem::path& profile);
[[nodiscard]] std::unique_ptr<ChildProcess> start_browser(const BrowserStart& start,
                                                          const std::filesystem::path& profile);

// The page at `address` rendered by headless Chromium, on a fresh profile, into a PNG still of
// width x height; throws when Chromium made none.
void render_page_still(const std::string& address, const std::filesystem::path& still,
                       const std::filesystem::path& profile, int width = 1920, int height = 1080);

// Turns the desktop's accessibility on, as a user does in the settings: browsers and other
// toolkits then publish their trees on the accessibility bus. False when the bus refused.
[[nodiscard]] bool switch_desktop_accessibility_on();

// The process's first ordinary window once the window system shows it, moved and sized to
// `area` (the client area), as the window list then shows it; none when it did not show.
[[nodiscard]] std::optional<screen::WindowInfo> place_browser_window(const screen::DisplayConnection& display,
                                                                     pid_t process_id, const screen::Rect& area);

}  // namespace vantorel::test_support
