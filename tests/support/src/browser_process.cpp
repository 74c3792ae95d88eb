#include "vantorel/test_support/browser_process.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "vantorel/test_support/eventually.hpp"

namespace vantorel::test_support {

std::vector<std::string> browser_command(const BrowserStart& start, const std::filesystem::path& profile) {
    std::filesystem::create_directories(profile);
    if (start.browser == Browser::Chromium) {
        std::vector<std::string> command{"chromium"};
        if (::geteuid() == 0) command.emplace_back("--no-sandbox");
        for (const char* flag :
             {"--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"}) {
            command.emplace_back(flag);
        }
        command.push_back("--user-data-dir=" + profile.string());
        if (start.private_window) command.emplace_back("--incognito");
        command.push_back(start.address);
        return command;
    }
    std::ofstream(profile / "user.js") << "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                                          "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                                          "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                                          "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n";
    // On a small screen Firefox opens maximised, and a maximised window cannot be moved.
    std::ofstream(profile / "xulstore.json") << R"({"chrome://browser/content/browser.xhtml":{"main-window":)"
                                                R"({"width":"600","height":"500","sizemode":"normal"}}})";
    std::vector<std::string> command{"firefox-esr", "--no-remote", "--new-instance", "--profile", profile.string()};
    if (start.private_window) command.emplace_back("--private-window");
    command.push_back(start.address);
    return command;
}

std::unique_ptr<ChildProcess> start_browser(const BrowserStart& start, const std::filesystem::path& profile) {
    const std::vector<std::string> command = browser_command(start, profile);
    return std::make_unique<ChildProcess>(command.front(),
                                          std::vector<std::string>(command.begin() + 1, command.end()));
}

void render_page_still(const std::string& address, const std::filesystem::path& still,
                       const std::filesystem::path& profile, int width, int height) {
    auto command = browser_command({Browser::Chromium, false, address}, profile);
    command.insert(command.end() - 1, {"--headless", "--disable-gpu", "--disable-quic", "--hide-scrollbars",
                                       "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                                       "--screenshot=" + still.string()});
    ChildProcess chromium(command.front(), std::vector<std::string>(command.begin() + 1, command.end()));
    chromium.wait(std::chrono::minutes(2));
    if (!std::filesystem::exists(still)) throw std::runtime_error("chromium could not render " + address);
}

bool switch_desktop_accessibility_on() {
    const auto started =
        run_program({"busctl", "--user", "call", "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"});
    if (started.exit_code != 0) return false;
    return run_program({"busctl", "--user", "set-property", "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status",
                        "IsEnabled", "b", "true"})
               .exit_code == 0;
}

namespace {

// Where the window list shows a window asked to `area`: the window manager's frame may shift it
// by a few pixels.
bool placed_at(const screen::Rect& bounds, const screen::Rect& area) {
    constexpr int kFrameSlack = 40;
    return std::abs(bounds.x - area.x) <= kFrameSlack && std::abs(bounds.y - area.y) <= kFrameSlack &&
           std::abs(bounds.width - area.width) <= kFrameSlack && std::abs(bounds.height - area.height) <= kFrameSlack;
}

}  // namespace

std::optional<screen::WindowInfo> place_browser_window(const screen::DisplayConnection& display, pid_t process_id,
                                                       const screen::Rect& area) {
    std::optional<screen::WindowInfo> found;
    const auto listed = [&](std::chrono::milliseconds timeout, bool placed) {
        return eventually(
            [&] {
                auto windows = screen::list_on_screen_windows(display);
                if (!windows) return false;
                for (const screen::WindowInfo& window : *windows) {
                    if (window.owner_pid != process_id || window.layer != 0) continue;
                    found = window;
                    return !placed || placed_at(window.bounds, area);
                }
                return false;
            },
            timeout);
    };
    if (!listed(std::chrono::seconds(90), false)) return std::nullopt;
    const std::string id = std::to_string(found->id);
    // A browser that is still starting may set its own size and place after the move (on a busy
    // machine, seconds later), so the move is made again until the window stays where it was put.
    for (int attempt = 0; attempt < 6; ++attempt) {
        const auto moved =
            run_program({"xdotool", "windowsize", "--sync", id, std::to_string(area.width), std::to_string(area.height),
                         "windowmove", "--sync", id, std::to_string(area.x), std::to_string(area.y)});
        if (moved.exit_code != 0) return std::nullopt;
        if (listed(std::chrono::seconds(5), true)) return found;
    }
    return listed(std::chrono::seconds(5), false) ? found : std::nullopt;
}

}  // namespace vantorel::test_support
