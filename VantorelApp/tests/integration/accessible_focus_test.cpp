// The keyboard focus as a screen-reader user meets it: each control tabbing reaches is drawn with
// the focus, and an open panel keeps Tab and the focus inside itself.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "accessible_controls_fixture.hpp"

namespace vantorel::app {
namespace {

using namespace e2e;

// The screen's pixels around a control: the control and a margin of `kRingBand` about it, as
// 8-bit RGB rows.
constexpr int kRingBand = 5;

std::string pixelsAround(const AccessibleControl& control, const fs::path& folder) {
    const auto file = folder / "around.rgb";
    output("import -window root -crop " + std::to_string(control.width + 2 * kRingBand) + "x" +
           std::to_string(control.height + 2 * kRingBand) + "+" + std::to_string(control.x - kRingBand) + "+" +
           std::to_string(control.y - kRingBand) + " +repage -depth 8 rgb:" + file.string());
    auto pixels = fileText(file);
    fs::remove(file);
    return pixels;
}

// Pixels of the margin (outside the control itself) that differ clearly between two looks.
int marginChanges(const AccessibleControl& control, const std::string& before, const std::string& after) {
    const int width = control.width + 2 * kRingBand;
    const int height = control.height + 2 * kRingBand;
    if (before.size() != std::size_t(width) * height * 3 || after.size() != before.size()) return -1;
    int changed = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool inside = x >= kRingBand && x < width - kRingBand && y >= kRingBand && y < height - kRingBand;
            if (inside) continue;
            const auto at = (std::size_t(y) * width + x) * 3;
            for (int channel = 0; channel < 3; ++channel) {
                if (std::abs(int(std::uint8_t(before[at + channel])) - int(std::uint8_t(after[at + channel]))) > 40) {
                    ++changed;
                    break;
                }
            }
        }
    }
    return changed;
}

TEST(AccessibleControls, EachControlTabbingReachesIsDrawnWithTheKeyboardFocus) {
    Session session;
    ASSERT_NO_FATAL_FAILURE(session.start());
    AccessibleControls controls(session.application);
    ASSERT_NO_FATAL_FAILURE(session.openOverlay(controls));
    // A click on an empty part of the screen takes the keyboard from the query bar, whose Tab
    // turns it to asking; from the screen, Shift+Tab goes back from the bottom row, up the screen.
    output("xdotool mousemove 1000 300 click 1");

    // The controls Tab stops at: the pressable ones and the timeline's slider.
    const auto takesTab = [](const AccessibleControl& control) {
        return isPressable(control.role) || control.role == "slider";
    };
    const auto focused = [&]() -> std::optional<AccessibleControl> {
        for (const auto& control : controls.showing()) {
            if (control.focused && takesTab(control)) return control;
        }
        return std::nullopt;
    };
    // A control across the whole screen (the timeline) has no margin on it to draw the ring in
    // that the screen shows whole.
    const auto marginOnScreen = [](const AccessibleControl& control) {
        return control.x >= kRingBand && control.x + control.width + kRingBand <= kScreenWidth;
    };
    ASSERT_TRUE(eventually([&] { return !focused().has_value(); }, std::chrono::seconds(10))) << controls.describe();
    // How each control looks without the focus.
    std::map<std::string, std::pair<AccessibleControl, std::string>> unfocused;
    for (const auto& control : controls.showing()) {
        if (takesTab(control) && onScreen(control) && marginOnScreen(control)) {
            unfocused.emplace(control.name, std::pair{control, pixelsAround(control, session.root.path())});
        }
    }

    std::vector<std::string> reached;
    for (int tab = 0; tab < 5; ++tab) {
        output("xdotool key shift+Tab");
        std::optional<AccessibleControl> now;
        ASSERT_TRUE(eventually(
            [&] {
                now = focused();
                return now && (reached.empty() || now->name != reached.back());
            },
            std::chrono::seconds(10)))
            << "Shift+Tab reached no further control\n"
            << controls.describe();
        reached.push_back(now->name);
        if (!marginOnScreen(*now)) continue;
        const auto before = unfocused.find(now->name);
        ASSERT_NE(before, unfocused.end()) << "\"" << now->name << "\" was not on the screen before Tab reached it";
        const auto& [control, look] = before->second;
        EXPECT_TRUE(
            eventually([&] { return marginChanges(control, look, pixelsAround(control, session.root.path())) > 20; },
                       std::chrono::seconds(10)))
            << "no focus was drawn around \"" << now->name << "\"";
        if (tab == 0) screenshot("accessible-focus-first.png");
    }
    EXPECT_EQ(std::set<std::string>(reached.begin(), reached.end()).size(), reached.size())
        << "Shift+Tab came back to a control it had reached";

    ::kill(session.application, SIGTERM);
    EXPECT_EQ(waitExit(session.application, std::chrono::seconds(40)), 0);
}

TEST(AccessibleControls, AnOpenPanelKeepsTabAndTheFocusInsideItself) {
    Session session;
    ASSERT_NO_FATAL_FAILURE(session.start());
    AccessibleControls controls(session.application);
    ASSERT_NO_FATAL_FAILURE(session.openOverlay(controls));
    const std::string searchField = "Search your day — Tab to ask";
    ASSERT_TRUE(controls.find(searchField).has_value()) << controls.describe();

    const auto focusedControl = [&]() -> std::optional<AccessibleControl> {
        for (const auto& control : controls.showing()) {
            if (control.focused && control.role != "application" && control.role != "frame") return control;
        }
        return std::nullopt;
    };
    // The recall screen's controls, which a panel over it hides from Tab.
    std::set<std::string> behind;
    for (const auto& control : controls.showing()) {
        if (isPressable(control.role)) behind.insert(control.name);
    }
    // Tabs `count` times; every control reached must be the panel's, and it must move on.
    const auto tabsStayInside = [&](int count) {
        std::string last = focusedControl() ? focusedControl()->name : "";
        for (int tab = 0; tab < count; ++tab) {
            output("xdotool key Tab");
            std::optional<AccessibleControl> now;
            ASSERT_TRUE(eventually(
                [&] {
                    now = focusedControl();
                    return now && now->name != last;
                },
                std::chrono::seconds(10)))
                << "Tab " << tab << " reached no further control\n"
                << controls.describe();
            EXPECT_FALSE(behind.contains(now->name)) << "Tab reached \"" << now->name << "\" behind the panel";
            last = now->name;
        }
    };

    // The settings take the keyboard as they open, and again from a click on the card.
    ASSERT_TRUE(controls.act("Settings"));
    std::optional<AccessibleControl> close;
    ASSERT_TRUE(eventually(
        [&] {
            close = controls.find("Close settings");
            return close && onScreen(*close);
        },
        std::chrono::seconds(20)))
        << controls.describe();
    ASSERT_NO_FATAL_FAILURE(tabsStayInside(12));
    // Nor can a screen reader take the keyboard to the query bar behind the card.
    EXPECT_FALSE(controls.act(searchField, "SetFocus")) << "a screen reader reached the query field behind the card";
    // Beside the close button, on the card's title row.
    output("xdotool mousemove " + std::to_string(close->x - 80) + " " + std::to_string(close->y + close->height / 2) +
           " click 1");
    ASSERT_NO_FATAL_FAILURE(tabsStayInside(4));
    screenshot("accessible-settings-tab.png");
    ASSERT_TRUE(controls.act("Close settings"));
    ASSERT_TRUE(eventually([&] { return !controls.find("Close settings").has_value(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(eventually([&] { return controls.find(searchField).has_value(); }, std::chrono::seconds(10)))
        << "Tab switched the query bar to asking";

    // The chat's message field hands Tab on instead of typing it.
    ASSERT_TRUE(controls.act("Open chat"));
    ASSERT_TRUE(eventually([&] { return controls.act("Message", "SetFocus"); }, std::chrono::seconds(20)))
        << controls.describe();
    ASSERT_TRUE(
        eventually([&] { return focusedControl() && focusedControl()->name == "Message"; }, std::chrono::seconds(10)));
    ASSERT_NO_FATAL_FAILURE(tabsStayInside(6));
    output("xdotool key Escape");
    EXPECT_TRUE(eventually([&] { return controls.find(searchField).has_value(); }, std::chrono::seconds(10)))
        << "Tab switched the query bar to asking";

    ::kill(session.application, SIGTERM);
    EXPECT_EQ(waitExit(session.application, std::chrono::seconds(40)), 0);
}

}  // namespace
}  // namespace vantorel::app
