// What a screen reader reads and moves: the overlay's timeline is a slider that takes the
// keyboard, reads the playhead's time as its value and its text, and moves by the arrows while it
// has the keyboard (and by them alone: in the query field they move the caret, on a button
// nothing); the playhead's time readout and the zoom are in the tree, and the summary's slot link
// is in the Tab chain and reads the slot's state. And on each screen, what the eye reads is in the
// tree.

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "accessible_controls_fixture.hpp"
#include "vantorel/test_support/build_paths.hpp"
#include "vantorel/test_support/read_moment_fixture.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::app {
namespace {

using namespace e2e;

const std::string kSearchQueryField = "Search your day \u2014 Tab to ask";

// A screen reader runs, and the desktop-wide accessibility switch is off: the application asks
// before it turns it on, and its windows are read meanwhile. Restored however the test ends.
class ScreenReaderOnDesktopAccessibilityOff {
public:
    ScreenReaderOnDesktopAccessibilityOff() { set(true, false); }
    ~ScreenReaderOnDesktopAccessibilityOff() { set(false, true); }
    ScreenReaderOnDesktopAccessibilityOff(const ScreenReaderOnDesktopAccessibilityOff&) = delete;
    ScreenReaderOnDesktopAccessibilityOff& operator=(const ScreenReaderOnDesktopAccessibilityOff&) = delete;

private:
    static void set(bool screenReader, bool enabled) {
        for (const auto& [property, on] : {std::pair{"ScreenReaderEnabled", screenReader}, {"IsEnabled", enabled}}) {
            output(std::string("busctl --user set-property org.a11y.Bus /org/a11y/bus org.a11y.Status ") + property +
                   " b " + (on ? "true" : "false"));
        }
    }
};

// One screen a user reaches, and the texts on it a screen reader must read: each is within the
// name of an element that shows, or within the text a text element holds.
struct Screen {
    std::string name;
    std::function<void()> reach;
    std::vector<std::string> texts;
};

void readsEachScreen(AccessibleControls& controls, const std::vector<Screen>& screens) {
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.name);
        ASSERT_NO_FATAL_FAILURE(screen.reach());
        for (const auto& text : screen.texts) {
            EXPECT_TRUE(eventually(
                [&] {
                    return std::ranges::any_of(controls.showing(), [&](const AccessibleControl& control) {
                        return control.name.find(text) != std::string::npos ||
                               (control.role == "text" &&
                                controls.textOf(control.name, control.role).value_or("").find(text) !=
                                    std::string::npos);
                    });
                },
                std::chrono::seconds(20)))
                << "a screen reader does not read \"" << text << "\"\n"
                << controls.describe();
        }
        screenshot("accessible-reading-" + std::to_string(&screen - screens.data()) + ".png");
    }
}

std::int64_t millisecondsNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Three read moments a minute apart, an hour ago: one slot of the day's summary.
std::int64_t seedThreeMoments(const Session& session) {
    const auto first = millisecondsNow() - 3'600'000;
    auto vault = test_support::open_keyring_vault(session.root.path() / "data");
    for (int i = 0; i < 3; ++i) {
        test_support::seed_read_moment(*vault, "Tokyo office " + std::to_string(i), first + i * 60'000);
    }
    return first;
}

TEST(AccessibleReading, TheTimelineIsASliderTheKeyboardReachesAndMovesAndItsReadoutAndZoomAreRead) {
    Session session;
    const std::int64_t first = seedThreeMoments(session);
    const std::int64_t newest = first + 120'000;
    ASSERT_NO_FATAL_FAILURE(session.start());
    AccessibleControls controls(session.application);
    ASSERT_NO_FATAL_FAILURE(session.openOverlay(controls));

    // The playhead's time as the slider reads it: its value within the span of the moments, and
    // its text, with which the readout begins ("NOW" while live, on the newest moment).
    std::optional<AccessibleValue> value;
    std::optional<std::string> text;
    const auto playheadReads = [&](const std::function<bool(double)>& at, bool live) {
        return eventually(
            [&] {
                value = controls.valueOf("Timeline", "slider");
                text = controls.textOf("Timeline", "slider");
                if (!value || !text || !at(value->current) || (*text == "NOW") != live || text->empty()) return false;
                return std::ranges::any_of(controls.showing(), [&](const AccessibleControl& control) {
                    return control.role == "label" && control.name.starts_with(*text);
                });
            },
            std::chrono::seconds(20));
    };
    const auto on = [](std::int64_t moment) { return [moment](double at) { return at == double(moment); }; };
    const auto readsAs = [&] {
        return "value " +
               (value ? std::to_string(value->current) + " of " + std::to_string(value->minimum) + " to " +
                            std::to_string(value->maximum)
                      : "none") +
               ", text " + text.value_or("none") + "\n" + controls.describe();
    };

    // Live, on the newest moment.
    ASSERT_TRUE(playheadReads(on(newest), true)) << readsAs();
    EXPECT_EQ(value->minimum, double(first));
    EXPECT_EQ(value->maximum, double(newest));

    // The zoom reads its factor, and its steps change it.
    std::optional<AccessibleValue> zoom;
    ASSERT_TRUE(eventually([&] { return (zoom = controls.valueOf("Timeline zoom", "slider")).has_value(); },
                           std::chrono::seconds(10)))
        << controls.describe();
    EXPECT_EQ(zoom->current, 1.0);
    EXPECT_NEAR(zoom->minimum, 0.4, 1e-9);
    EXPECT_NEAR(zoom->maximum, 5.0, 1e-9);
    ASSERT_TRUE(controls.act("Timeline zoom", "Increase"));
    EXPECT_TRUE(eventually(
        [&] {
            zoom = controls.valueOf("Timeline zoom", "slider");
            return zoom && zoom->current > 1.0;
        },
        std::chrono::seconds(10)))
        << "the zoom's increase changed nothing";

    // In the query field the arrows move the caret and never the playhead.
    ASSERT_TRUE(eventually([&] { return focusedName(controls) == kSearchQueryField; }, std::chrono::seconds(10)))
        << controls.describe();
    output("xdotool type --delay 40 Tokyo");
    std::optional<int> caret;
    const auto caretAt = [&](int at) {
        return eventually([&] { return (caret = controls.caretOffset(kSearchQueryField, "text")) == at; },
                          std::chrono::seconds(10));
    };
    EXPECT_TRUE(caretAt(5)) << (caret ? std::to_string(*caret) : "no caret");
    output("xdotool key Left Left");
    EXPECT_TRUE(caretAt(3)) << (caret ? std::to_string(*caret) : "no caret");
    output("xdotool key Right");
    EXPECT_TRUE(caretAt(4)) << (caret ? std::to_string(*caret) : "no caret");
    ASSERT_TRUE(playheadReads(on(newest), true)) << "the arrows in the query field moved the playhead: " << readsAs();

    // Shift+Tab goes back from the query bar round to the timeline, whose arrows move the playhead
    // a moment at a time: off the live edge onto the newest moment, then back in time.
    ASSERT_TRUE(tabTo(controls, "Timeline", 16, "shift+Tab")) << controls.describe();
    screenshot("accessible-timeline-focused.png");
    output("xdotool key Left");
    ASSERT_TRUE(playheadReads(on(newest), false)) << readsAs();
    output("xdotool key Left");
    ASSERT_TRUE(playheadReads(on(first + 60'000), false)) << readsAs();
    output("xdotool key Right");
    ASSERT_TRUE(playheadReads(on(newest), false)) << readsAs();

    // The arrows on another control leave the playhead alone: one step right from the newest
    // moment is the live edge.
    ASSERT_TRUE(controls.act("Zoom in", "SetFocus"));
    ASSERT_TRUE(eventually([&] { return focusedName(controls) == "Zoom in"; }, std::chrono::seconds(10)));
    output("xdotool key Left");
    ASSERT_TRUE(controls.act("Timeline", "SetFocus"));
    ASSERT_TRUE(eventually([&] { return focusedName(controls) == "Timeline"; }, std::chrono::seconds(10)));
    output("xdotool key Right");
    EXPECT_TRUE(playheadReads(on(newest), true)) << "an arrow on \"Zoom in\" moved the playhead: " << readsAs();

    // The summary's slot link is reached by the keyboard, and Return opens its slot: the playhead
    // goes to the slot's first moment. The oldest slot, which holds the first moment, is listed
    // last.
    std::optional<AccessibleControl> slot;
    ASSERT_TRUE(eventually(
        [&] {
            for (const auto& control : controls.showing()) {
                if (control.role == "link") slot = control;
            }
            return slot.has_value();
        },
        std::chrono::seconds(30)))
        << controls.describe();
    EXPECT_TRUE(slot->name.ends_with(", Idle") || slot->name.ends_with(", Not summarised"))
        << "the slot's link does not read its state: " << slot->name;
    ASSERT_TRUE(tabTo(controls, slot->name, 16, "shift+Tab")) << controls.describe();
    screenshot("accessible-slot-link-focused.png");
    output("xdotool key Return");
    EXPECT_TRUE(playheadReads(on(first), false)) << "Return on the slot link did not open its slot: " << readsAs();

    // After a search the field's arrows still move its caret. (Opening the slot ended the query.)
    ASSERT_TRUE(controls.act(kSearchQueryField, "SetFocus"));
    ASSERT_TRUE(eventually([&] { return focusedName(controls) == kSearchQueryField; }, std::chrono::seconds(10)));
    output("xdotool type --delay 40 Tokyo");
    EXPECT_TRUE(caretAt(5)) << (caret ? std::to_string(*caret) : "no caret");
    output("xdotool key Return");
    ASSERT_TRUE(
        eventually([&] { return controls.find("Older match", "push button").has_value(); }, std::chrono::seconds(30)))
        << "the search found nothing\n"
        << controls.describe();
    output("xdotool key Left");
    EXPECT_TRUE(caretAt(4)) << (caret ? std::to_string(*caret) : "no caret");

    ::kill(session.application, SIGTERM);
    EXPECT_EQ(waitExit(session.application, std::chrono::seconds(40)), 0);
}

// A new user's first run as a screen reader walks it: the command-line client's stage and what
// its install did, the question before the desktop's accessibility is switched on, and the
// permission panel behind it once the answer is "Not now".
TEST(AccessibleReading, TheFirstRunsScreensReadWhatTheyShow) {
    test_support::TempDir root;
    useNewUserHome(root.path());
    const ScreenReaderOnDesktopAccessibilityOff desktop;
    const RunningApplication application;
    const auto log = root.path() / "logs/vantorel.log";
    AccessibleControls controls(application.pid);
    const auto press = [&](const std::string& control) {
        ASSERT_TRUE(eventually([&] { return controls.act(control); }, std::chrono::seconds(30)))
            << "no \"" << control << "\" to press\n"
            << controls.describe() << fileText(log);
    };
    // The stage's entrance ends before anything is pressed on it.
    const auto reaches = [&](const std::string& stage) {
        ASSERT_TRUE(eventually([&] { return fileText(log).find("onboarding: " + stage) != std::string::npos; },
                               std::chrono::seconds(30)))
            << fileText(log);
        EXPECT_TRUE(test_support::screen_holds_still());
    };
    const auto window = [](const std::string& title) {
        return output("xdotool search --onlyvisible --name '" + title + "' | head -n1");
    };
    readsEachScreen(
        controls,
        {
            {"the command-line client's stage",
             [&] {
                 ASSERT_TRUE(
                     eventually([&] { return controls.find("Change shortcut").has_value(); }, std::chrono::seconds(60)))
                     << "no onboarding\n"
                     << fileText(log);
                 output("xdotool key ctrl+shift+space");  // the hot key's practice moves on
                 ASSERT_NO_FATAL_FAILURE(reaches("privacy stage"));
                 press("Continue");
                 ASSERT_NO_FATAL_FAILURE(reaches("command-line client stage"));
             },
             {"Install the CLI for trusted agents. It can search your vault, change settings, and delete history.",
              "Not on PATH yet", "export PATH=\"$HOME/.local/bin:$PATH\""}},
            {"the client installed",
             [&] { press("Install CLI"); },
             {"Installed at ", "CLI is ready for other agents."}},
            {"the question before the desktop's accessibility is switched on",
             [&] { output("xdotool key Escape"); },  // finishes onboarding
             {"Vantorel reads the names and text of the window in front through the desktop's accessibility "
              "service (AT-SPI)",
              "Allowing switches that service on for your whole desktop session"}},
            {"the permission panel",
             [&] {
                 std::string prompt;
                 ASSERT_TRUE(eventually([&] { return !(prompt = window("Vantorel: Accessibility")).empty(); },
                                        std::chrono::seconds(30)));
                 output("xdotool windowactivate --sync " + prompt + " key Escape");  // "Not now"
             },
             {"Three local permissions are required",
              "Vantorel starts recording automatically as soon as the desktop grants all three."}},
        });
}

// The overlay's screens: the search's count of its matches, and on the AI Models page the reason
// the assistant's server cannot be reached.
TEST(AccessibleReading, TheOverlaysScreensReadWhatTheyShow) {
    Session session;
    seedThreeMoments(session);
    ASSERT_NO_FATAL_FAILURE(session.start());
    AccessibleControls controls(session.application);
    ASSERT_NO_FATAL_FAILURE(session.openOverlay(controls));
    readsEachScreen(
        controls, {
                      {"the search",
                       [&] {
                           ASSERT_TRUE(controls.insertText(kSearchQueryField, "text", "Tokyo"));
                           output("xdotool key Return");
                       },
                       {"1/3 \u00b7 3 matches \u00b7 3 frames"}},
                      {"the AI Models page",
                       [&] {
                           ASSERT_TRUE(controls.act("Settings"));
                           ASSERT_TRUE(eventually([&] { return controls.act("AI Models"); }, std::chrono::seconds(20)));
                       },
                       {"could not reach Ollama at http://127.0.0.1:11434"}},
                  });
}

}  // namespace
}  // namespace vantorel::app
