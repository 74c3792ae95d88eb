// The real helper with the real browsers of the system in front, with the desktop's
// accessibility off (the default) and on: their windows give stills, their private windows none.
// Browsers start slowly here, so every wait is for the window system or the helper's answers,
// with generous deadlines.

#include <csignal>

#include <algorithm>
#include <fstream>

#include "helper_process.hpp"
#include "still_image.hpp"
#include "vantorel/screen/display_connection.hpp"
#include "vantorel/screen/window_list.hpp"
#include "vantorel/test_support/browser_process.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/x11_window.hpp"

namespace {

using namespace vantorel::shim::testing;
namespace fs = std::filesystem;
namespace screen = vantorel::screen;
using nlohmann::json;

using Kind = vantorel::test_support::Browser;

struct BrowserCase {
    Kind kind;
    bool private_window;
    bool accessibility_on;
};

std::string name_of(const BrowserCase& c) {
    return std::string(c.kind == Kind::Chromium ? "chromium" : "firefox-esr") +
           (c.private_window ? " private" : " regular") + (c.accessibility_on ? ", accessibility on" : "");
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return text;
}

// The browser's window once the window system shows it (for a private Firefox window, once its
// title says so).
std::optional<screen::WindowInfo> wait_for_window(const screen::DisplayConnection& display, const BrowserCase& c) {
    const std::string wanted = c.kind == Kind::Chromium ? "chromium" : "firefox-esr";
    std::optional<screen::WindowInfo> found;
    vantorel::test_support::eventually(
        [&] {
            auto windows = screen::list_on_screen_windows(display);
            if (!windows) return false;
            for (const screen::WindowInfo& window : *windows) {
                if (lower(window.wm_class_class.value_or("")) != wanted || window.layer != 0) continue;
                if (c.kind == Kind::Firefox && c.private_window &&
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
    auto display = screen::DisplayConnection::open(vantorel::test_support::session_display());
    ASSERT_TRUE(display) << display.error().message;
    // A private Chromium window shows nothing of its state to the window system; only its
    // accessibility tree tells it, so with accessibility off it is recorded like any other.
    const std::vector<BrowserCase> cases = {
        {Kind::Chromium, false, false}, {Kind::Firefox, false, false}, {Kind::Firefox, true, false},
        {Kind::Chromium, false, true},  {Kind::Chromium, true, true},  {Kind::Firefox, false, true},
        {Kind::Firefox, true, true},
    };
    for (const BrowserCase& c : cases) {
        SCOPED_TRACE(name_of(c));
        if (c.accessibility_on) {
            ASSERT_TRUE(vantorel::test_support::switch_desktop_accessibility_on());
        }
        const vantorel::test_support::TempDir temp;
        const auto browser = vantorel::test_support::start_browser({c.kind, c.private_window}, temp.path() / "profile");
        const auto window = wait_for_window(*display, c);
        ASSERT_TRUE(window) << "the browser's window did not show";

        Helper helper({"--output-dir", (temp.path() / "out").string(), "--no-audio"});
        ASSERT_EQ(helper.next_event().at("event"), "ready");
        if (!c.private_window) {
            // The window takes the focus a moment after it shows: a while later on a loaded
            // machine, so the captures go on for a time, not a number of them.
            int n = 0;
            bool answered = true;
            const bool recorded = vantorel::test_support::eventually(
                [&] {
                    const auto events = helper.capture_once("b" + std::to_string(n++));
                    answered = events.has_value();
                    if (!events) return true;
                    for (const json& event : *events) {
                        if (event.value("kind", "") != "accessibility") continue;
                        std::ifstream file(event.at("path").get<std::string>());
                        if (json::parse(file).at("process_id") == window->owner_pid) return true;
                    }
                    return events->size() == 1 && events->front().value("kind", "") == "screen";
                },
                std::chrono::seconds(60));
            ASSERT_TRUE(answered) << "the helper did not answer a capture";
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
                    ASSERT_TRUE(c.kind == Kind::Chromium) << "a private Firefox window was recorded";
                }
            }
            EXPECT_EQ(refused_in_a_row, 3);
        }
        helper.send("{\"command\":\"stop\"}\n");
        const auto ending = helper.finish(std::chrono::seconds(30));
        // Closed before the next case, so that its window cannot stand in for the next one's.
        ::kill(browser->pid(), SIGTERM);
        browser->wait(std::chrono::seconds(30));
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

bool is_black(const DecodedJpeg& image, const screen::Rect& area) {
    return near(image.at(area.x + area.width / 2, area.y + area.height / 2), 0, 0, 0);
}

// Neither the title nor the class of a Chromium incognito window tells it; behind the front
// window only its accessibility tree does, and the still must black it out all the same. A
// regular window behind shows once its tree has been read.
TEST(BrowserProgramTest, PrivateWindowsBehindTheFrontWindowAreMaskedAndRegularOnesAreNot) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs scripts/test-session";
    auto display = screen::DisplayConnection::open(vantorel::test_support::session_display());
    ASSERT_TRUE(display) << display.error().message;
    ASSERT_TRUE(vantorel::test_support::switch_desktop_accessibility_on());
    for (const Kind kind : {Kind::Chromium, Kind::Firefox}) {
        SCOPED_TRACE(kind == Kind::Chromium ? "chromium" : "firefox-esr");
        const vantorel::test_support::TempDir temp;
        const auto regular = vantorel::test_support::start_browser({kind, false}, temp.path() / "r");
        const auto private_browser = vantorel::test_support::start_browser({kind, true}, temp.path() / "p");
        const auto regular_window =
            vantorel::test_support::place_browser_window(*display, regular->pid(), {0, 0, 600, 500});
        const auto private_window =
            vantorel::test_support::place_browser_window(*display, private_browser->pid(), {640, 0, 600, 500});
        ASSERT_TRUE(regular_window && private_window) << "the browsers' windows did not show";
        ASSERT_TRUE(regular_window->bounds.intersected(private_window->bounds).empty()) << "the windows overlap";
        const WindowProcess front(1100, 650, 150, 100, 0x0000C0, "vantorel-front");

        Helper helper({"--output-dir", (temp.path() / "out").string(), "--no-audio"});
        ASSERT_EQ(helper.next_event().at("event"), "ready");
        // The first stills after a window shows may black it out while its tree is read, which on
        // a busy machine takes a few tries: the helper captures until the regular window shows.
        int stills = 0;
        bool regular_shown = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        for (int n = 0; !(regular_shown && stills >= 5) && std::chrono::steady_clock::now() < deadline; ++n) {
            // A browser may still take the focus once it has drawn its window.
            (void)vantorel::test_support::run_program(
                {"xdotool", "search", "--classname", "vantorel-front", "windowactivate", "--sync"});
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
