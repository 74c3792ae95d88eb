// The settings as a screen-reader user meets them: each control reads its role and whether it
// works, and every settings page is walked by the keyboard alone in reading order.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "accessible_controls_fixture.hpp"

namespace vantorel::app {
namespace {

using namespace e2e;

// What a reader is told of one control: its role, whether it works, and for a page tab whether
// it is the page shown.
struct Reading {
    std::string name;
    std::string role;
    bool enabled = true;
    bool selected = false;
};

// Waits until every control of `expected` shows and reads as it says; the ones that do not, with
// what they read, otherwise.
std::string misread(AccessibleControls& controls, const std::vector<Reading>& expected) {
    std::string wrong;
    eventually(
        [&] {
            wrong.clear();
            const auto shown = controls.showing();
            for (const auto& want : expected) {
                const auto found = std::ranges::find_if(shown, [&](const AccessibleControl& control) {
                    return control.name == want.name && !control.actions.empty();
                });
                if (found == shown.end()) {
                    wrong += "\"" + want.name + "\" does not show\n";
                } else if (found->role != want.role || found->enabled != want.enabled ||
                           found->selected != want.selected) {
                    wrong += "\"" + want.name + "\" reads as " + found->role + (found->enabled ? "" : ", disabled") +
                             (found->selected ? ", selected" : "") + "\n";
                }
            }
            return wrong.empty();
        },
        std::chrono::seconds(20));
    return wrong;
}

// A reader hears each control as what it is: the settings' sidebar rows and the assistant's
// sources are page tabs, the one shown selected, and a button or a menu that does nothing for now
// (no address typed, nothing to download, no message to send, a choice not yet taken) says it is
// not enabled.
TEST(AccessibleControls, EachControlReadsItsRoleAndWhetherItWorks) {
    Session session;
    ASSERT_NO_FATAL_FAILURE(session.start());
    AccessibleControls controls(session.application);
    ASSERT_NO_FATAL_FAILURE(session.openOverlay(controls));

    EXPECT_EQ(
        misread(controls,
                {{"Settings", "push button"}, {"Open chat", "push button"}, {"Search your day — Tab to ask", "text"}}),
        "")
        << controls.describe();
    ASSERT_TRUE(controls.act("Settings"));
    EXPECT_EQ(misread(controls, {{"General", "page tab", true, true},
                                 {"AI Models", "page tab"},
                                 {"Advanced", "page tab"},
                                 {"Diagnostics", "page tab"},
                                 {"Close settings", "push button"},
                                 {"Exclude", "push button", false},
                                 {"Summary language", "combo box"}}),
              "")
        << controls.describe();
    screenshot("accessible-roles-general.png");
    // A menu whose choice the daemon has not yet taken is off until it has: with the daemon
    // stopped, the choice stays unanswered.
    const auto daemon = probeSocket(session.socket).peerPid;
    ASSERT_TRUE(daemon);
    ASSERT_TRUE(controls.act("Summary language", "SetFocus"));
    ::kill(*daemon, SIGSTOP);
    output("xdotool key space");
    EXPECT_TRUE(
        eventually([&] { return controls.find("Follow system", "list item").has_value(); }, std::chrono::seconds(10)))
        << "the menu did not open\n"
        << controls.describe();
    output("xdotool key Down Return");
    const std::string whileStopped = misread(controls, {{"Summary language", "combo box", false}});
    ::kill(*daemon, SIGCONT);
    EXPECT_EQ(whileStopped, "") << controls.describe();
    EXPECT_EQ(misread(controls, {{"Summary language", "combo box"}}), "") << controls.describe();
    ASSERT_TRUE(controls.act("AI Models"));
    EXPECT_EQ(misread(controls, {{"General", "page tab"},
                                 {"AI Models", "page tab", true, true},
                                 {"Vantorel Local (MLX)", "page tab"},
                                 {"Ollama", "page tab", true, true},
                                 {"OpenAI compatible", "page tab"},
                                 {"Nothing to Download", "push button", false}}),
              "")
        << controls.describe();
    ASSERT_TRUE(controls.act("OpenAI compatible"));
    EXPECT_EQ(misread(controls, {{"Ollama", "page tab"}, {"OpenAI compatible", "page tab", true, true}}), "")
        << controls.describe();
    ASSERT_TRUE(controls.act("Close settings"));
    ASSERT_TRUE(eventually([&] { return !controls.find("Close settings").has_value(); }, std::chrono::seconds(20)));

    ASSERT_TRUE(controls.act("Open chat"));
    EXPECT_EQ(misread(controls, {{"Close chat", "push button"}, {"Send", "push button", false}}), "")
        << controls.describe();
    ASSERT_TRUE(controls.act("Message", "SetFocus"));
    output("xdotool type --delay 40 'Where was I?'");
    EXPECT_EQ(misread(controls, {{"Send", "push button"}}), "") << controls.describe();

    ::kill(session.application, SIGTERM);
    EXPECT_EQ(waitExit(session.application, std::chrono::seconds(40)), 0);
}

// What Tab takes the keyboard to in the settings: a control a user works, or a field.
bool takesTheKeyboard(const AccessibleControl& control) {
    return isPressable(control.role) || control.role == "page tab" || control.role == "text" ||
           control.role == "password text";
}

// Whether `next` follows `previous` in reading order: on the same row to its right, or below it.
bool readsAfter(const AccessibleControl& previous, const AccessibleControl& next) {
    const int previousMiddle = previous.y + previous.height / 2;
    const int nextMiddle = next.y + next.height / 2;
    if (std::abs(nextMiddle - previousMiddle) < std::min(previous.height, next.height) / 2) return next.x > previous.x;
    return nextMiddle > previousMiddle;
}

// Every page of the settings by the keyboard alone: a page is chosen from the sidebar with Space,
// Tab goes round every control it shows in reading order (the sidebar, the header, then the page
// top to bottom) and Shift+Tab the same way back, each named and with its role; a switch and a
// menu worked by keys change what the daemon holds.
TEST(AccessibleControls, EverySettingsPageIsWalkedByTheKeyboardInReadingOrder) {
    Session session;
    ASSERT_NO_FATAL_FAILURE(session.start());
    AccessibleControls controls(session.application);
    ASSERT_NO_FATAL_FAILURE(session.openSettings(controls));

    // The showing elements once the keyboard has moved off `last`, and the one it is on.
    struct Look {
        std::vector<AccessibleControl> showing;
        AccessibleControl focused;
        [[nodiscard]] std::optional<AccessibleControl> named(const std::string& name) const {
            for (const auto& control : showing) {
                if (control.name == name && takesTheKeyboard(control)) return control;
            }
            return std::nullopt;
        }
    };
    const auto press = [&](const std::string& key, const std::string& last) {
        output("xdotool key " + key);
        std::optional<Look> look;
        EXPECT_TRUE(eventually(
            [&] {
                Look now{controls.showing(), {}};
                for (const auto& control : now.showing) {
                    if (control.focused && control.role != "application" && control.role != "frame" &&
                        control.role != "panel") {
                        now.focused = control;
                    }
                }
                if (now.focused.name.empty() || now.focused.name == last) return false;
                look = std::move(now);
                return true;
            },
            std::chrono::seconds(10)))
            << key << " took the keyboard nowhere from \"" << last << "\"\n"
            << controls.describe();
        return look;
    };
    // Presses `key` until the keyboard is back on `start`; the controls reached on the way.
    const auto roundFrom = [&](const std::string& start, const std::string& key) {
        std::vector<Look> reached;
        std::string last = start;
        for (int step = 0; step < 60; ++step) {
            auto look = press(key, last);
            if (!look || look->focused.name == start) return reached;
            last = look->focused.name;
            reached.push_back(std::move(*look));
        }
        ADD_FAILURE() << key << " never came back to \"" << start << "\"";
        return reached;
    };
    const std::vector<std::string> sidebar{"General", "AI Models", "Advanced", "Diagnostics"};
    std::string onKeyboard = "Close settings";
    for (const auto& page : sidebar) {
        SCOPED_TRACE(page);
        // To the page's row by Tab, and the page chosen with Space.
        for (int step = 0; step < 60 && onKeyboard != page; ++step) {
            const auto look = press("Tab", onKeyboard);
            ASSERT_TRUE(look);
            onKeyboard = look->focused.name;
        }
        ASSERT_EQ(onKeyboard, page);
        output("xdotool key space");
        ASSERT_TRUE(eventually([&] { return controls.find(page, "heading").has_value(); }, std::chrono::seconds(10)))
            << controls.describe();
        EXPECT_TRUE(test_support::screen_holds_still()) << "the page never came to rest";
        const auto before = controls.showing();

        const auto forward = roundFrom(page, "Tab");
        std::vector<std::string> order{page};
        for (const auto& look : forward) order.push_back(look.focused.name);
        EXPECT_EQ(std::set<std::string>(order.begin(), order.end()).size(), order.size())
            << "Tab reached a control twice in one round";
        // The sidebar's rows, then the header's buttons, then the page.
        std::vector<std::string> expectedStart = sidebar;
        expectedStart.insert(expectedStart.end(), {"Refresh", "Close settings"});
        auto rotated = order;
        const auto first = std::find(rotated.begin(), rotated.end(), "General");
        ASSERT_NE(first, rotated.end());
        std::rotate(rotated.begin(), first, rotated.end());
        ASSERT_GE(rotated.size(), expectedStart.size());
        EXPECT_EQ(std::vector<std::string>(rotated.begin(), rotated.begin() + expectedStart.size()), expectedStart);
        for (std::size_t i = 0; i < forward.size(); ++i) {
            const auto& now = forward[i].focused;
            EXPECT_FALSE(now.name.empty());
            EXPECT_TRUE(takesTheKeyboard(now)) << now.role << " \"" << now.name << "\"";
            EXPECT_TRUE(onScreen(now)) << "\"" << now.name << "\" is reached out of sight";
            // The row of the page shown says it is the selected one.
            if (std::find(sidebar.begin(), sidebar.end(), now.name) != sidebar.end()) {
                EXPECT_EQ(now.selected, now.name == page) << now.name;
            }
            // Down the page: each control after the one before it, where both show.
            const bool onThePage =
                std::find(expectedStart.begin(), expectedStart.end(), now.name) == expectedStart.end();
            if (i == 0 || !onThePage) continue;
            const auto& previousName = forward[i - 1].focused.name;
            if (std::find(expectedStart.begin(), expectedStart.end(), previousName) != expectedStart.end()) continue;
            if (const auto previous = forward[i].named(previousName)) {
                EXPECT_TRUE(readsAfter(*previous, now))
                    << "Tab went from \"" << previousName << "\" back up to \"" << now.name << "\"";
            }
        }
        // Nothing the page shows is left out, but for the buttons that are off here (no address
        // typed, nothing to download), which the bus does not tell apart.
        const std::set<std::string> off{"Exclude", "Nothing to Download"};
        for (const auto& control : before) {
            if (!takesTheKeyboard(control) || off.contains(control.name) || !onScreen(control)) continue;
            EXPECT_NE(std::find(order.begin(), order.end(), control.name), order.end())
                << "Tab never reaches " << control.role << " \"" << control.name << "\"";
        }
        // Shift+Tab goes the same way back.
        const auto backward = roundFrom(page, "shift+Tab");
        std::vector<std::string> back{page};
        for (auto look = backward.rbegin(); look != backward.rend(); ++look) back.push_back(look->focused.name);
        EXPECT_EQ(back, order);
        std::string shot = "settings-keyboard-" + page + ".png";
        std::replace(shot.begin(), shot.end(), ' ', '-');
        screenshot(shot);
        onKeyboard = page;
    }

    // On the General page, a switch and a menu worked by keys.
    const auto toRow = [&](const std::string& name) {
        for (int step = 0; step < 60 && onKeyboard != name; ++step) {
            const auto look = press("Tab", onKeyboard);
            ASSERT_TRUE(look);
            onKeyboard = look->focused.name;
        }
        ASSERT_EQ(onKeyboard, name);
    };
    const auto daemonSettings = [&] { return UnixSocketDaemonClient(session.socket).settings(); };
    ASSERT_NO_FATAL_FAILURE(toRow("General"));
    output("xdotool key space");
    ASSERT_NO_FATAL_FAILURE(toRow("Record audio"));
    output("xdotool key space");
    EXPECT_TRUE(eventually(
        [&] {
            const auto held = daemonSettings();
            return held && !held->record_audio;
        },
        std::chrono::seconds(20)));
    ASSERT_NO_FATAL_FAILURE(toRow("Memory limit"));
    // The menu opens on the current limit, 100 GB; the one above it is 50 GB.
    output("xdotool key space");
    EXPECT_TRUE(eventually([&] { return controls.find("50 GB", "list item").has_value(); }, std::chrono::seconds(10)))
        << "the menu did not open\n"
        << controls.describe();
    screenshot("settings-keyboard-memory-limit.png");
    output("xdotool key Up Return");
    EXPECT_TRUE(eventually(
        [&] {
            const auto held = daemonSettings();
            return held && held->storage_limit_bytes == 50'000'000'000U;
        },
        std::chrono::seconds(20)))
        << controls.describe();

    ::kill(session.application, SIGTERM);
    EXPECT_EQ(waitExit(session.application, std::chrono::seconds(40)), 0);
}

// Escape closes the innermost thing: an open menu of the settings, and only then the settings.
// Up and Down go from page tab to page tab of the sidebar, each showing its page; Left and Right
// between the assistant's sources.
TEST(AccessibleControls, EscapeClosesAnOpenSettingsMenuAndArrowsMoveBetweenThePageTabs) {
    Session session;
    ASSERT_NO_FATAL_FAILURE(session.start());
    AccessibleControls controls(session.application);
    ASSERT_NO_FATAL_FAILURE(session.openSettings(controls));

    ASSERT_TRUE(controls.act("Summary language", "SetFocus"));
    output("xdotool key space");
    ASSERT_TRUE(
        eventually([&] { return controls.find("Follow system", "list item").has_value(); }, std::chrono::seconds(10)))
        << "the menu did not open\n"
        << controls.describe();
    output("xdotool key Escape");
    EXPECT_TRUE(
        eventually([&] { return !controls.find("Follow system", "list item").has_value(); }, std::chrono::seconds(10)))
        << "Escape left the menu open\n"
        << controls.describe();
    EXPECT_TRUE(test_support::screen_holds_still());
    EXPECT_TRUE(controls.find("Close settings").has_value()) << "Escape closed the settings under their open menu";
    EXPECT_EQ(focusedName(controls), "Summary language");

    ASSERT_TRUE(controls.act("General", "SetFocus"));
    struct Step {
        const char* key;
        const char* page;
    };
    for (const Step step :
         {Step{"Down", "AI Models"}, Step{"Down", "Advanced"}, Step{"Up", "AI Models"}, Step{"Up", "General"}}) {
        SCOPED_TRACE(std::string(step.key) + " to " + step.page);
        output(std::string("xdotool key ") + step.key);
        EXPECT_TRUE(eventually([&] { return focusedName(controls) == step.page; }, std::chrono::seconds(10)))
            << controls.describe();
        EXPECT_TRUE(
            eventually([&] { return controls.find(step.page, "heading").has_value(); }, std::chrono::seconds(10)))
            << controls.describe();
    }
    // The assistant's sources, side by side, by Left and Right; the source in use stays chosen.
    ASSERT_TRUE(controls.act("AI Models"));
    ASSERT_TRUE(eventually([&] { return controls.act("Ollama", "SetFocus"); }, std::chrono::seconds(10)))
        << controls.describe();
    for (const Step step :
         {Step{"Right", "OpenAI compatible"}, Step{"Left", "Ollama"}, Step{"Left", "Vantorel Local (MLX)"}}) {
        SCOPED_TRACE(std::string(step.key) + " to " + step.page);
        output(std::string("xdotool key ") + step.key);
        EXPECT_TRUE(eventually([&] { return focusedName(controls) == step.page; }, std::chrono::seconds(10)))
            << controls.describe();
    }
    const auto inUse = controls.find("Ollama", "page tab");
    EXPECT_TRUE(inUse && inUse->selected) << controls.describe();

    ::kill(session.application, SIGTERM);
    EXPECT_EQ(waitExit(session.application, std::chrono::seconds(40)), 0);
}

}  // namespace
}  // namespace vantorel::app
