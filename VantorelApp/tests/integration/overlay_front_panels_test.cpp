// The overlay as a keyboard and screen-reader user meets it, through the real program and
// daemon: a reader is told of the query bar before the screen below it, as it lies on the
// screen, and while the settings or the chat stand in front over their backdrop, a reader is told
// of their own controls alone, and of the screen again once they close. With
// VANTOREL_SCREENSHOT_DIR set, the focus ring on the query bar is saved.
#include <algorithm>
#include <functional>
#include <set>

#include "accessible_controls_fixture.hpp"
#include "application_session.hpp"
#include "vantorel/test_support/build_paths.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::app {
namespace {

using namespace e2e;

const std::string kQueryField = "Search your day \u2014 Tab to ask";

// The controls of the overlay's screen and query bar, which a panel in front covers.
const std::set<std::string> kBehind{"Input mode", kQueryField, "Open chat", "Close Vantorel", "Capture status"};

TEST(OverlayFrontPanels, AReaderMeetsTheScreenInItsOrderAndOnlyTheFrontPanelWhileOneIsUp) {
    Session session;
    ASSERT_NO_FATAL_FAILURE(session.start());
    AccessibleControls controls(session.application);
    const auto focusedName = [&]() -> std::string {
        for (const auto& control : controls.showing()) {
            if (control.focused && control.role != "application" && control.role != "frame") return control.name;
        }
        return "";
    };
    const auto indexOf = [](const std::vector<AccessibleControl>& shown, const std::string& name) {
        const auto at = std::ranges::find_if(shown, [&](const AccessibleControl& c) { return c.name == name; });
        return at == shown.end() ? -1 : int(at - shown.begin());
    };

    output("xdotool key ctrl+shift+space");
    ASSERT_TRUE(eventually([&] { return focusedName() == kQueryField; }, kOverlayOpening))
        << "the query field does not have the keyboard\n"
        << controls.describe();
    EXPECT_TRUE(test_support::screen_holds_still()) << "the overlay never stopped fading in";

    // The reader goes through the query bar, at the top, before the screen's header and bottom row.
    const auto shown = controls.showing();
    for (const auto& [earlier, later] :
         {std::pair{"Input mode", kQueryField.c_str()}, std::pair{kQueryField.c_str(), "Close Vantorel"},
          std::pair{"Close Vantorel", "Settings"}, std::pair{"Settings", "Capture status"}}) {
        EXPECT_GE(indexOf(shown, earlier), 0) << earlier << "\n" << controls.describe();
        EXPECT_LT(indexOf(shown, earlier), indexOf(shown, later))
            << "a reader meets \"" << later << "\" before \"" << earlier << "\"";
    }

    // Shift+Tab leaves the field for the mode button, on its left.
    output("xdotool key shift+Tab");
    EXPECT_TRUE(eventually([&] { return focusedName() == "Input mode"; }, std::chrono::seconds(10)));
    screenshot("overlay-focus-ring.png");

    struct Case {
        const char* panel;
        std::function<void()> open;
        std::string inside;  // one of the panel's own controls, shown once it is up
    };
    const Case cases[] = {
        {"settings", [] { output("xdotool key ctrl+comma"); }, "General"},
        {"chat", [&] { controls.act("Open chat"); }, "Message"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.panel);
        c.open();
        ASSERT_TRUE(eventually([&] { return controls.find(c.inside).has_value(); }, std::chrono::seconds(20)))
            << "the " << c.panel << " did not open\n"
            << controls.describe();
        EXPECT_TRUE(test_support::screen_holds_still()) << "the " << c.panel << " never stopped coming in";
        for (const auto& control : controls.showing()) {
            EXPECT_FALSE(kBehind.contains(control.name))
                << "a screen reader is told of \"" << control.name << "\" behind the " << c.panel;
        }
        screenshot(std::string("overlay-reader-in-") + c.panel + ".png");
        output("xdotool key Escape");
        EXPECT_TRUE(eventually([&] { return !controls.find(c.inside).has_value(); }, std::chrono::seconds(10)))
            << "Escape left the " << c.panel << " open";
        // The screen behind is told of again once the panel is gone.
        EXPECT_TRUE(eventually([&] { return controls.find("Open chat").has_value(); }, std::chrono::seconds(10)))
            << controls.describe();
    }

    EXPECT_EQ(session.quit(), 0);
}

}  // namespace
}  // namespace vantorel::app
