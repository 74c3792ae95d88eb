// The real helper with the real browsers of the system in front, with the desktop's
// accessibility off (the default) and on: their windows give stills, their private windows none.
// Browsers start slowly here, so every wait is for the window system or the helper's answers,
// with generous deadlines.
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <fstream>

#include "helper_process.hpp"
#include "still_image.hpp"
#include "vantorel/screen/display_connection.hpp"
#include "vantorel/screen/window_list.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace {

using namespace vantorel::shim::testing;
namespace fs = std::filesystem;
namespace screen = vantorel::screen;
using nlohmann::json;

enum class Kind { chromium, firefox };

struct BrowserCase {
    Kind kind;
    bool private_window;
    bool accessibility_on;
};

std::string name_of(const BrowserCase& c) {
    return std::string(c.kind == Kind::chromium ? "chromium" : "firefox-esr") +
           (c.private_window ? " private" : " regular") + (c.accessibility_on ? ", accessibility on" : "");
}

std::vector<std::string> browser_command(const BrowserCase& c, const fs::path& profile) {
    if (c.kind == Kind::chromium) {
        std::vector<std::string> command{"chromium"};
        if (::geteuid() == 0) command.emplace_back("--no-sandbox");
        for (const char* flag :
             {"--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"}) {
            command.emplace_back(flag);
        }
        command.push_back("--user-data-dir=" + profile.string());
        if (c.private_window) command.emplace_back("--incognito");
        command.emplace_back("about:blank");
        return command;
    }
    fs::create_directories(profile);
    std::ofstream(profile / "user.js") << "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                                          "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                                          "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                                          "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n";
    std::vector<std::string> command{"firefox-esr", "--no-remote", "--new-instance", "--profile", profile.string()};
    if (c.private_window) command.emplace_back("--private-window");
    command.emplace_back("about:blank");
    return command;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return text;
}

// The browser's window once the window system shows it (for a private Firefox window, once its
// title says so).
std::optional<screen::WindowInfo> wait_for_window(const screen::DisplayConnection& display, const BrowserCase& c) {
    const std::string wanted = c.kind == Kind::chromium ? "chromium" : "firefox-esr";
    std::optional<screen::WindowInfo> found;
    vantorel::test_support::eventually(
        [&] {
            auto windows = screen::list_on_screen_windows(display);
            if (!windows) return false;
            for (const screen::WindowInfo& window : *windows) {
                if (lower(window.wm_class_class.value_or("")) != wanted || window.layer != 0) continue;
                if (c.kind == Kind::firefox && c.private_window &&
                    !window.name.value_or("").ends_with("Private Browsing")) {
                    continue;
                }
                found = window;
                return true;
            }
            return false;
        },
        std::chrono::seconds(90));
    return found;
}

TEST(BrowserProgramTest, BrowserWindowsAreRecordedAndTheirPrivateWindowsAreNot) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs scripts/test-session";
    auto display = screen::DisplayConnection::open();
    ASSERT_TRUE(display) << display.error().message;
    // A private Chromium window shows nothing of its state to the window system; only its
    // accessibility tree tells it, so with accessibility off it is recorded like any other.
    const std::vector<BrowserCase> cases = {
        {Kind::chromium, false, false}, {Kind::firefox, false, false}, {Kind::firefox, true, false},
        {Kind::chromium, false, true},  {Kind::chromium, true, true},  {Kind::firefox, false, true},
        {Kind::firefox, true, true},
    };
    for (const BrowserCase& c : cases) {
        SCOPED_TRACE(name_of(c));
        if (c.accessibility_on) switch_desktop_accessibility_on();
        const vantorel::test_support::TempDir temp;
        const auto command = browser_command(c, temp.path() / "profile");
        vantorel::test_support::ChildProcess browser(command.front(),
                                                     std::vector<std::string>(command.begin() + 1, command.end()));
        const auto window = wait_for_window(*display, c);
        ASSERT_TRUE(window) << "the browser's window did not show";

        Helper helper({"--output-dir", (temp.path() / "out").string(), "--no-audio"});
        ASSERT_EQ(helper.next_event().at("event"), "ready");
        if (!c.private_window) {
            // The window takes the focus a moment after it shows.
            bool recorded = false;
            for (int n = 0; n < 30 && !recorded; ++n) {
                const auto events = helper.capture_once("b" + std::to_string(n));
                ASSERT_TRUE(events) << "the helper did not answer a capture";
                for (const json& event : *events) {
                    if (event.value("kind", "") != "accessibility") continue;
                    std::ifstream file(event.at("path").get<std::string>());
                    recorded = json::parse(file).at("process_id") == window->owner_pid;
                }
                if (!recorded && events->size() == 1) recorded = events->front().value("kind", "") == "screen";
            }
            EXPECT_TRUE(recorded) << "no still of the browser window";
        } else {
            // Until the private window's tree is up (accessibility on), nothing tells it apart:
            // wait for the first refusal, then every capture is refused.
            int refused_in_a_row = 0;
            for (int n = 0; n < 40 && refused_in_a_row < 3; ++n) {
                const auto events = helper.capture_once("b" + std::to_string(n));
                ASSERT_TRUE(events) << "the helper did not answer a capture";
                if (events->empty()) {
                    ++refused_in_a_row;
                } else {
                    EXPECT_EQ(refused_in_a_row, 0) << "a private window was recorded after it was refused";
                    ASSERT_TRUE(c.kind == Kind::chromium) << "a private Firefox window was recorded";
                }
            }
            EXPECT_EQ(refused_in_a_row, 3);
        }
        helper.send("{\"command\":\"stop\"}\n");
        const auto ending = helper.finish(std::chrono::seconds(30));
        // Closed before the next case, so that its window cannot stand in for the next one's.
        ::kill(browser.pid(), SIGTERM);
        browser.wait(std::chrono::seconds(30));
        EXPECT_TRUE(vantorel::test_support::eventually(
            [&] {
                auto windows = screen::list_on_screen_windows(*display);
                return windows && std::none_of(windows->begin(), windows->end(),
                                               [&](const screen::WindowInfo& w) { return w.id == window->id; });
            },
            std::chrono::seconds(30)));
        EXPECT_EQ(ending.status, 0);
        if (c.private_window) {
            EXPECT_NE(ending.log.find("capture-shim: still dropped reason=private_window count=1\n"), std::string::npos)
                << ending.log;
        }
    }
}

// The browser process's window once the window system shows it, moved and sized to `area`, as
// the window list then shows it.
std::optional<screen::WindowInfo> place_window_of(const screen::DisplayConnection& display, pid_t pid,
                                                  const screen::Rect& area) {
    std::optional<screen::WindowInfo> found;
    const auto listed = [&](const std::function<bool(const screen::WindowInfo&)>& wanted) {
        return vantorel::test_support::eventually(
            [&] {
                auto windows = screen::list_on_screen_windows(display);
                if (!windows) return false;
                for (const screen::WindowInfo& window : *windows) {
                    if (window.owner_pid != pid || window.layer != 0 || !wanted(window)) continue;
                    found = window;
                    return true;
                }
                return false;
            },
            std::chrono::seconds(90));
    };
    if (!listed([](const screen::WindowInfo&) { return true; })) return std::nullopt;
    const std::string id = std::to_string(found->id);
    const auto moved = vantorel::test_support::run_program(
        {"xdotool", "windowsize", "--sync", id, std::to_string(area.width), std::to_string(area.height), "windowmove",
         "--sync", id, std::to_string(area.x), std::to_string(area.y)});
    if (moved.exit_code != 0 || !listed([](const screen::WindowInfo&) { return true; })) return std::nullopt;
    return found;
}

bool is_black(const DecodedJpeg& image, const screen::Rect& area) {
    return near(image.at(area.x + area.width / 2, area.y + area.height / 2), 0, 0, 0);
}

// Neither the title nor the class of a Chromium incognito window tells it; behind the front
// window only its accessibility tree does, and the still must black it out all the same. A
// regular window behind shows once its tree has been read.
TEST(BrowserProgramTest, PrivateWindowsBehindTheFrontWindowAreMaskedAndRegularOnesAreNot) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs scripts/test-session";
    auto display = screen::DisplayConnection::open();
    ASSERT_TRUE(display) << display.error().message;
    switch_desktop_accessibility_on();
    for (const Kind kind : {Kind::chromium, Kind::firefox}) {
        SCOPED_TRACE(kind == Kind::chromium ? "chromium" : "firefox-esr");
        const vantorel::test_support::TempDir temp;
        const auto start = [&](bool private_window) {
            const fs::path profile = temp.path() / (private_window ? "p" : "r");
            const auto command = browser_command({kind, private_window, true}, profile);
            // On this small screen Firefox opens maximised, and a maximised window cannot be moved.
            if (kind == Kind::firefox) {
                std::ofstream(profile / "xulstore.json")
                    << R"({"chrome://browser/content/browser.xhtml":{"main-window":)"
                       R"({"width":"600","height":"500","sizemode":"normal"}}})";
            }
            return std::make_unique<vantorel::test_support::ChildProcess>(
                command.front(), std::vector<std::string>(command.begin() + 1, command.end()));
        };
        const auto regular = start(false);
        const auto private_browser = start(true);
        const auto regular_window = place_window_of(*display, regular->pid(), {0, 0, 600, 500});
        const auto private_window = place_window_of(*display, private_browser->pid(), {640, 0, 600, 500});
        ASSERT_TRUE(regular_window && private_window) << "the browsers' windows did not show";
        ASSERT_TRUE(regular_window->bounds.intersected(private_window->bounds).empty()) << "the windows overlap";
        const WindowProcess front(1100, 650, 150, 100, 0x0000C0, "vantorel-front");

        Helper helper({"--output-dir", (temp.path() / "out").string(), "--no-audio"});
        ASSERT_EQ(helper.next_event().at("event"), "ready");
        // The first stills after a window shows may black it out while its tree is read.
        int stills = 0;
        bool regular_shown = false;
        for (int n = 0; n < 30 && !(regular_shown && stills >= 5); ++n) {
            const auto events = helper.capture_once("b" + std::to_string(n));
            ASSERT_TRUE(events) << "the helper did not answer a capture";
            for (const json& event : *events) {
                if (event.value("kind", "") != "screen") continue;
                ++stills;
                const DecodedJpeg image = decode(event.at("path").get<std::string>());
                ASSERT_EQ(image.width, 1280);
                EXPECT_TRUE(is_black(image, private_window->bounds)) << "the private window shows in still " << n;
                regular_shown = regular_shown || !is_black(image, regular_window->bounds);
            }
        }
        EXPECT_TRUE(regular_shown) << "the regular window never showed";
        EXPECT_GE(stills, 5);
        helper.send("{\"command\":\"stop\"}\n");
        EXPECT_EQ(helper.finish(std::chrono::seconds(30)).status, 0);
    }
}

}  // namespace
