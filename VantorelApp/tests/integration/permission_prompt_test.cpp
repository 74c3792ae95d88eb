// The first start after onboarding on a desktop whose accessibility is off, through the real
// program and daemon: the application asks before it switches the session's accessibility on,
// over the overlay that finishing onboarding opened; "Not now" leaves the switch alone, and the
// overlay stays up with the permission panel in its middle in place of its content, naming the
// missing permissions with buttons drawn as enabled. The sound
// server cannot be reached, so the microphone stays missing whatever else is granted. With
// VANTOREL_SCREENSHOT_DIR set, the prompt and the panel are saved.
#include <algorithm>
#include <set>

#include "accessible_controls.hpp"
#include "application_session.hpp"
#include "vantorel/accessibility/tree_provider.hpp"
#include "vantorel/test_support/build_paths.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::app {
namespace {

using namespace e2e;

bool accessibilityOn() {
    return output("busctl --user get-property org.a11y.Bus /org/a11y/bus org.a11y.Status IsEnabled") == "b true";
}

void setAccessibility(bool on) {
    output(std::string("busctl --user set-property org.a11y.Bus /org/a11y/bus org.a11y.Status IsEnabled b ") +
           (on ? "true" : "false"));
}

// A sound server that cannot be reached, so the microphone stays missing whatever else is
// granted; restored for the tests after, however the test ends.
class NoSoundServer {
public:
    NoSoundServer() : pulse_(std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "") {
        ::setenv("PULSE_SERVER", "unix:/nonexistent/pulse/native", 1);
    }
    ~NoSoundServer() {
        if (pulse_.empty())
            ::unsetenv("PULSE_SERVER");
        else
            ::setenv("PULSE_SERVER", pulse_.c_str(), 1);
    }
    NoSoundServer(const NoSoundServer&) = delete;
    NoSoundServer& operator=(const NoSoundServer&) = delete;

private:
    std::string pulse_;
};

// And the desktop's accessibility off, switched on again after.
class AccessibilityOffNoSoundServer : public NoSoundServer {
public:
    AccessibilityOffNoSoundServer() { setAccessibility(false); }
    ~AccessibilityOffNoSoundServer() { setAccessibility(true); }
    AccessibilityOffNoSoundServer(const AccessibilityOffNoSoundServer&) = delete;
    AccessibilityOffNoSoundServer& operator=(const AccessibilityOffNoSoundServer&) = delete;
};

std::string promptWindow() {
    return output("xdotool search --onlyvisible --name 'Vantorel: Accessibility' | head -n1");
}

// The pixels of the element's box on the screen that are drawn in the accent (a strong red).
int accentPixels(const Named& element, const fs::path& scratch) {
    const auto file = scratch / "box.rgb";
    output("import -window root -crop " + std::to_string(static_cast<int>(element.width)) + "x" +
           std::to_string(static_cast<int>(element.height)) + "+" + std::to_string(static_cast<int>(element.x)) + "+" +
           std::to_string(static_cast<int>(element.y)) + " -depth 8 rgb:" + file.string());
    const auto bytes = fileText(file);
    int count = 0;
    for (std::size_t at = 0; at + 2 < bytes.size(); at += 3) {
        const auto r = static_cast<unsigned char>(bytes[at]);
        const auto g = static_cast<unsigned char>(bytes[at + 1]);
        const auto b = static_cast<unsigned char>(bytes[at + 2]);
        if (r > 170 && g < 110 && b < 110) ++count;
    }
    return count;
}

TEST(PermissionPrompt, AsksBeforeSwitchingAccessibilityOnAndNotNowShowsTheCentredPanel) {
    test_support::TempDir root;
    const auto log = root.path() / "logs/vantorel.log";
    useNewUserHome(root.path());
    const AccessibilityOffNoSoundServer desktop;
    ASSERT_FALSE(accessibilityOn());

    const RunningApplication application;
    ASSERT_TRUE(eventually([&] { return !output("xdotool search --onlyvisible --name 'Welcome to Vantorel'").empty(); },
                           std::chrono::seconds(60)))
        << "no onboarding\n"
        << fileText(log);
    EXPECT_TRUE(test_support::screen_holds_still()) << "the onboarding never stopped fading in";
    output("xdotool key Escape");  // finishes onboarding
    std::string prompt;
    const bool asked = eventually([&] { return !(prompt = promptWindow()).empty(); }, std::chrono::seconds(60));
    EXPECT_FALSE(accessibilityOn()) << "the application switched the desktop's accessibility on by itself";
    ASSERT_TRUE(asked) << "the application never asked before switching accessibility on\n" << fileText(log);
    // The overlay opens with the prompt, behind it; the prompt is answered once both are up and
    // the prompt has the keyboard.
    EXPECT_TRUE(eventually([&] { return !output("xdotool search --onlyvisible --name '^Vantorel$'").empty(); },
                           kOverlayOpening))
        << "no overlay behind the prompt\n"
        << fileText(log);
    screenshot("permission-prompt.png");

    output("xdotool windowactivate --sync " + prompt);
    EXPECT_TRUE(eventually([&] { return output("xdotool getactivewindow") == prompt; }, std::chrono::seconds(10)))
        << "the prompt does not have the keyboard";
    output("xdotool key Escape");
    EXPECT_TRUE(eventually([&] { return promptWindow().empty(); }, std::chrono::seconds(10)))
        << "\"Not now\" left the prompt up";
    // Watched for as long as a wrong switch would take to reach the desktop, were there one.
    EXPECT_TRUE(test_support::holds_throughout([&] { return !accessibilityOn(); }, std::chrono::seconds(1)))
        << "\"Not now\" switched accessibility on";
    const auto text = fileText(log);
    const auto shown = text.rfind("paused=true reason=\"overlay\"");
    const auto hidden = text.rfind("paused=false reason=\"overlay\"");
    EXPECT_TRUE(shown != std::string::npos && (hidden == std::string::npos || hidden < shown))
        << "the prompt closed the overlay\n"
        << text;

    // Accessibility switched on from the desktop's settings shows the overlay that stayed up: its
    // panel names what is still missing.
    setAccessibility(true);
    ApplicationTree tree(application.pid);
    std::optional<Named> openSettings;
    ASSERT_TRUE(eventually(
        [&] { return (openSettings = tree.control("AXButton", "Open Settings for Microphone")).has_value(); },
        kOverlayOpening))
        << "the permission panel does not show the missing microphone\n"
        << fileText(log);
    EXPECT_TRUE(test_support::screen_holds_still()) << "the panel never stopped fading in";
    openSettings = tree.control("AXButton", "Open Settings for Microphone");
    ASSERT_TRUE(openSettings);
    screenshot("permission-panel.png");
    const auto screen = output("xdotool getdisplaygeometry");
    const int screenWidth = std::stoi(screen.substr(0, screen.find(' ')));
    const int screenHeight = std::stoi(screen.substr(screen.find(' ') + 1));
    // The 500-point card is centred: its rows end 28 points inside its right edge.
    const double cardRight = screenWidth / 2.0 + 250;
    EXPECT_NEAR(openSettings->x + openSettings->width, cardRight - 32, 20) << "the panel is not centred";
    EXPECT_GT(openSettings->y, 140) << "the panel lies over the query bar";
    EXPECT_LT(openSettings->y + openSettings->height, screenHeight - 140);
    EXPECT_GT(accentPixels(*openSettings, root.path()), 20) << "\"Open Settings\" is not drawn as an enabled button";
}

// The colour of one pixel of the screen, as "r,g,b".
std::string screenPixel(int x, int y, const fs::path& scratch) {
    const auto file = scratch / "pixel.rgb";
    output("import -window root -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) +
           " -depth 8 rgb:" + file.string());
    const auto bytes = fileText(file);
    if (bytes.size() < 3) return "none";
    return std::to_string(static_cast<unsigned char>(bytes[0])) + "," +
           std::to_string(static_cast<unsigned char>(bytes[1])) + "," +
           std::to_string(static_cast<unsigned char>(bytes[2]));
}

// A returning user whose desktop's accessibility is off is asked at launch with no overlay behind
// the prompt: each of its rounded corners, the lower ones too, shows the desktop lying there.
TEST(PermissionPrompt, ItsRoundedCornersShowTheDesktopBehindIt) {
    test_support::TempDir root;
    useApplicationHome(root.path());
    struct Restore {
        ~Restore() {
            setAccessibility(true);
            output("xsetroot -def");
        }
    } restore;
    setAccessibility(false);
    output("xsetroot -solid '#3070b0'");
    const std::string desktop = screenPixel(5, 5, root.path());
    ASSERT_EQ(desktop, "48,112,176");

    const RunningApplication application;
    std::string prompt;
    ASSERT_TRUE(eventually([&] { return !(prompt = promptWindow()).empty(); }, std::chrono::seconds(60)))
        << "the application never asked\n"
        << fileText(root.path() / "logs/vantorel.log");
    screenshot("permission-prompt-desktop.png");
    // "X=..\nY=..\nWIDTH=..\nHEIGHT=..\n..." of the prompt's window.
    const auto shell = output("xdotool getwindowgeometry --shell " + prompt);
    auto value = [&](const std::string& key) {
        const auto at = shell.find(key + "=");
        return at == std::string::npos ? -1 : std::stoi(shell.substr(at + key.size() + 1));
    };
    const int x = value("X"), y = value("Y"), width = value("WIDTH"), height = value("HEIGHT");
    ASSERT_GT(width, 0) << shell;
    ASSERT_GT(height, 0) << shell;
    const std::pair<const char*, std::pair<int, int>> corners[] = {{"top left", {x + 1, y + 1}},
                                                                   {"top right", {x + width - 2, y + 1}},
                                                                   {"bottom left", {x + 1, y + height - 2}},
                                                                   {"bottom right", {x + width - 2, y + height - 2}}};
    for (const auto& [corner, at] : corners) {
        EXPECT_EQ(screenPixel(at.first, at.second, root.path()), desktop) << "the " << corner << " corner";
    }
}

// Whether the window manager stacks window `upper` above window `lower` (both as xdotool
// prints them, in decimal).
bool stackedAbove(const std::string& upper, const std::string& lower) {
    // "_NET_CLIENT_LIST_STACKING = 0x..., 0x...", bottom first.
    const auto stacking = output("xprop -root -notype _NET_CLIENT_LIST_STACKING");
    std::vector<std::string> order;
    for (auto at = stacking.find("0x"); at != std::string::npos; at = stacking.find("0x", at + 2)) {
        order.push_back(std::to_string(std::stoul(stacking.substr(at), nullptr, 16)));
    }
    const auto upperAt = std::find(order.begin(), order.end(), upper);
    const auto lowerAt = std::find(order.begin(), order.end(), lower);
    return upperAt != order.end() && lowerAt != order.end() && upperAt > lowerAt;
}

// The keys of the question: a button reached by Tab takes Return as it takes Space, so "Not now"
// leaves the desktop's accessibility off; Return while no button has the focus answers "Allow".
TEST(PermissionPrompt, ReturnPressesTheFocusedButtonAndAllowsOnlyWhileNoButtonHasTheFocus) {
    struct Case {
        const char* keys;
        bool switchedOn;
    };
    for (const Case& c :
         {Case{"Tab Return", false}, Case{"Tab space", false}, Case{"Tab Tab Return", true}, Case{"Return", true}}) {
        SCOPED_TRACE(c.keys);
        test_support::TempDir root;
        useApplicationHome(root.path());
        const AccessibilityOffNoSoundServer desktop;
        const RunningApplication application;
        std::string prompt;
        ASSERT_TRUE(eventually([&] { return !(prompt = promptWindow()).empty(); }, std::chrono::seconds(60)))
            << "the application never asked\n"
            << fileText(root.path() / "logs/vantorel.log");
        output("xdotool windowactivate --sync " + prompt);
        output(std::string("xdotool key --delay 150 ") + c.keys);
        ASSERT_TRUE(eventually([&] { return promptWindow().empty(); }, std::chrono::seconds(10)))
            << "the keys answered nothing";
        // The switch is thrown after the prompt has gone: a wrong answer shows within moments.
        EXPECT_EQ(eventually(accessibilityOn, std::chrono::seconds(c.switchedOn ? 10 : 3)), c.switchedOn);
    }
}

// A returning user asked at launch opens the overlay before answering: the question stays in
// front of the overlay with the keyboard, so the panel's wait can end. An Escape is the question's
// even when the desktop hands it to the overlay before the application has caught up (the
// application stopped meanwhile, as a busy one lags). "Not now" then leaves the panel with its
// "Check permissions" button, and the overlay has the keyboard again, on the panel's first
// control, which the first Return presses. The sound server cannot be reached, so the panel
// stays up once accessibility is switched on to read it.
TEST(PermissionPrompt, StaysInFrontOfAnOverlayOpenedAfterItAndItsAnswerEndsThePanelsWaitAndGivesItTheKeyboard) {
    test_support::TempDir root;
    useApplicationHome(root.path());
    const AccessibilityOffNoSoundServer desktop;

    const RunningApplication application;
    const auto log = root.path() / "logs/vantorel.log";
    std::string prompt;
    ASSERT_TRUE(eventually([&] { return !(prompt = promptWindow()).empty(); }, std::chrono::seconds(60)))
        << "the application never asked\n"
        << fileText(log);
    output("xdotool key ctrl+shift+space");
    ASSERT_TRUE(eventually([&] { return fileText(log).find("paused=true reason=\"overlay\"") != std::string::npos; },
                           kOverlayOpening))
        << "the hot key opened no overlay\n"
        << fileText(log);
    std::string overlay;
    ASSERT_TRUE(eventually(
        [&] { return !(overlay = output("xdotool search --onlyvisible --name '^Vantorel$' | head -n1")).empty(); },
        kOverlayOpening));
    EXPECT_TRUE(eventually([&] { return output("xdotool getactivewindow") == prompt && stackedAbove(prompt, overlay); },
                           std::chrono::seconds(10)))
        << "the overlay hides the question the permission panel waits on";
    screenshot("permission-prompt-over-overlay.png");

    ::kill(application.pid, SIGSTOP);
    output("xdotool windowactivate --sync " + overlay + " key Escape");
    ::kill(application.pid, SIGCONT);
    ASSERT_TRUE(eventually([&] { return promptWindow().empty(); }, std::chrono::seconds(10)))
        << "the question never reached its answer\n"
        << fileText(log);
    EXPECT_TRUE(eventually([&] { return output("xdotool getactivewindow") == overlay; }, std::chrono::seconds(10)))
        << "the keyboard did not go back to the overlay";
    setAccessibility(true);
    ApplicationTree tree(application.pid);
    EXPECT_TRUE(eventually([&] { return tree.control("AXButton", "Check permissions").has_value(); }, kOverlayOpening))
        << "the panel still waits after the question was answered\n"
        << fileText(log);
    AccessibleControls controls(application.pid);
    const std::string first = "Open Settings for Microphone";
    ASSERT_TRUE(eventually([&] { return focusedName(controls) == first; }, std::chrono::seconds(10)))
        << "the keyboard is not on the panel's first control\n"
        << controls.describe();
    // "Open Settings" for a permission still missing hides the overlay for the desktop's settings.
    output("xdotool key Return");
    EXPECT_TRUE(eventually(
        [&] {
            const auto text = fileText(log);
            const auto hidden = text.rfind("paused=false reason=\"overlay\"");
            return hidden != std::string::npos && hidden > text.rfind("paused=true reason=\"overlay\"");
        },
        std::chrono::seconds(10)))
        << "the first Return did not press \"" << first << "\"\n"
        << fileText(log);
}

// A returning user whose microphone is missing opens the overlay on the permission panel, which
// stands in for the overlay's content: the keyboard is on the panel's first control, a screen
// reader is told of the panel's controls alone, a click where the query bar lay reaches nothing
// behind the card, and Tab goes round the panel's own controls alone.
TEST(PermissionPrompt, TheOverlayOpensWithTheKeyboardOnThePanelsFirstControlAndNothingBehindInReach) {
    test_support::TempDir root;
    useApplicationHome(root.path());
    const NoSoundServer desktop;
    const auto log = root.path() / "logs/vantorel.log";
    const RunningApplication application;
    ASSERT_TRUE(eventually([&] { return fileText(log).find("bootstrap: permissions incomplete") != std::string::npos; },
                           std::chrono::seconds(60)))
        << fileText(log);
    output("xdotool key ctrl+shift+space");
    AccessibleControls controls(application.pid);
    const std::string first = "Open Settings for Microphone";
    const std::string searchField = "Search your day \u2014 Tab to ask";
    const auto focusedName = [&]() -> std::string {
        for (const auto& control : controls.showing()) {
            if (control.focused && control.role != "application" && control.role != "frame") return control.name;
        }
        return "";
    };
    ASSERT_TRUE(eventually([&] { return focusedName() == first; }, kOverlayOpening))
        << "the keyboard is not on the panel's first control\n"
        << controls.describe();
    EXPECT_TRUE(test_support::screen_holds_still()) << "the panel never stopped fading in";
    screenshot("permission-panel-keyboard.png");

    // Nothing behind the card reaches a screen reader either: every push button it is told of is
    // one of the panel's own, and the query field is not among what shows.
    const std::set<std::string> panelControls{first, "Check permissions"};
    for (const auto& control : controls.showing()) {
        EXPECT_NE(control.name, searchField) << "a screen reader is told of the query field behind the panel";
        if (control.role == "push button") {
            EXPECT_TRUE(panelControls.contains(control.name))
                << "a screen reader is told of \"" << control.name << "\" behind the panel";
        }
    }

    // A click where the query bar lies when the panel is not up, at the top of the overlay.
    const auto frame = controls.find("Vantorel", "frame");
    ASSERT_TRUE(frame && frame->hasExtents()) << controls.describe();
    output(pointerAt(static_cast<int>(frame->x + frame->width / 2), static_cast<int>(frame->y + 40)) + " click 1");
    // Watched for as long as the click would take to move the keyboard, were it to reach the query bar.
    EXPECT_TRUE(test_support::holds_throughout([&] { return focusedName() == first; }, std::chrono::milliseconds(500)))
        << "a click reached the query bar behind the panel: " << focusedName();

    std::string last = focusedName();
    for (int tab = 0; tab < 4; ++tab) {
        output("xdotool key Tab");
        std::string now;
        ASSERT_TRUE(eventually(
            [&] {
                now = focusedName();
                return !now.empty() && now != last;
            },
            std::chrono::seconds(10)))
            << "Tab " << tab << " reached no further control\n"
            << controls.describe();
        EXPECT_TRUE(panelControls.contains(now)) << "Tab reached \"" << now << "\" behind the panel";
        if (tab == 0) screenshot("permission-panel-tabbed.png");
        last = now;
    }
}

}  // namespace
}  // namespace vantorel::app
