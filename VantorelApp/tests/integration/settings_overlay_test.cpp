// The settings as a user reaches them: the hot key opens the overlay, its settings button (or
// Ctrl+,) opens the settings over it, every page shows, a switch turned there reaches the real
// vantoreld and its outcome reads on screen, the pages scroll and read as they should, and Escape
// closes the application chooser before the settings, and the settings before the overlay. With
// VANTOREL_SCREENSHOT_DIR set, every page is saved.
#include <optional>
#include <string>
#include <utility>

#include "accessible_controls_fixture.hpp"
#include "application_session.hpp"
#include "vantorel/test_support/build_paths.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::app {
namespace {

using namespace e2e;

bool recordsAudio(const std::string& socket) {
    auto settings = UnixSocketDaemonClient(socket).settings();
    return settings && settings->record_audio;
}

// Turns the mouse wheel over the middle of an element: button 4 is up, 5 down.
void wheel(const Named& over, int button, int notches) {
    output(pointerAt(static_cast<int>(over.x + over.width / 2), static_cast<int>(over.y + over.height / 2)) +
           " click --repeat " + std::to_string(notches) + " --delay 30 " + std::to_string(button));
}

// After Record audio was switched on the General page: the status line lies along the card's
// bottom with its whole text, the wheel scrolls the page (not the timeline beneath) down to the
// lower sections and back, keyboard focus moving below the fold brings the control into view,
// and the language menu names its follow-system entry in the interface's language (English).
void expectReadablePages(ApplicationTree& tree) {
    const auto card = tree.control("AXGroup", "Settings");
    ASSERT_TRUE(card) << "no settings card";
    const double cardBottom = card->y + card->height;

    // The outcome of the action reads along the bottom of the card, whole.
    std::optional<Named> status;
    ASSERT_TRUE(eventually(
        [&] {
            status = tree.find([](const std::string& name) { return name.starts_with("Audio recording is "); });
            return status && status->height > 0;
        },
        std::chrono::seconds(20)))
        << "no status line after turning Record audio";
    EXPECT_TRUE(test_support::screen_holds_still()) << "the status line never came to rest";
    status = tree.find([](const std::string& name) { return name.starts_with("Audio recording is "); });
    screenshot("settings-status-line.png");
    ASSERT_TRUE(status);
    EXPECT_GT(status->y, cardBottom - 90) << "the status line is not along the bottom: y=" << status->y;
    EXPECT_LE(status->y + status->height, cardBottom + 1) << "the status line runs past the card";
    EXPECT_GT(status->width, card->width / 2) << "the status line is a sliver: " << status->width << " wide";
    EXPECT_GE(status->height, 10);

    // The wheel over the page brings the lower sections into reach, and back.
    auto everything = tree.control("AXButton", "Everything");
    ASSERT_TRUE(everything) << "no Delete history buttons on General";
    ASSERT_GT(everything->y, cardBottom) << "the page is short enough to need no scrolling at this size";
    const Named page{.x = card->x + card->width * 0.6, .y = card->y + card->height * 0.5, .width = 1, .height = 1};
    EXPECT_TRUE(eventually(
        [&] {
            wheel(page, 5, 3);
            everything = tree.control("AXButton", "Everything");
            return everything && everything->y + everything->height <= cardBottom;
        },
        std::chrono::seconds(20)))
        << "the wheel did not scroll the page; Delete history stays at y=" << (everything ? everything->y : -1);
    screenshot("settings-wheel-scrolled.png");
    EXPECT_TRUE(eventually(
        [&] {
            wheel(page, 4, 3);
            const auto title = tree.control("AXRow", "Global shortcut");
            return title && title->y > card->y;
        },
        std::chrono::seconds(20)))
        << "the wheel did not scroll the page back up";

    // Keyboard focus moving below the fold brings the focused control into view.
    // The page may still be gliding from the wheel: click the field once it stays put.
    std::optional<Named> website;
    ASSERT_TRUE(eventually(
        [&] {
            const auto first = tree.control("AXTextField", "Website to exclude");
            return first && test_support::holds_throughout(
                                [&] {
                                    website = tree.control("AXTextField", "Website to exclude");
                                    return website && website->y == first->y;
                                },
                                std::chrono::milliseconds(200));
        },
        std::chrono::seconds(10)))
        << "no resting \"Website to exclude\" field";
    click(*website);
    // Each press gets time to land before the next, so that a slow frame does not end the presses
    // early.
    const auto limitShown = [&] {
        const auto limit = tree.control("AXComboBox", "Memory limit");
        return limit && limit->y + limit->height <= cardBottom;
    };
    bool limitInView = false;
    for (int press = 0; press < 10 && !limitInView; ++press) {
        output("xdotool key Tab");
        limitInView = eventually(limitShown, std::chrono::seconds(2));
    }
    EXPECT_TRUE(limitInView) << "tabbing to the memory limit left it below the fold";
    screenshot("settings-focus-scrolled.png");

    // The interface's language is English: the follow-system entry says so in English.
    const auto menu = tree.control("AXComboBox", "Interface language");
    ASSERT_TRUE(menu);
    click(*menu);
    EXPECT_TRUE(eventually([&] { return tree.shows("Follow system"); }, std::chrono::seconds(10)))
        << "the language menu offers no \"Follow system\"";
    screenshot("settings-language-menu.png");
    EXPECT_FALSE(tree.shows("\u8ddf\u968f\u7cfb\u7edf")) << "the English interface names the entry in Chinese";
    // Choosing the entry already chosen closes the menu and changes nothing.
    const auto entry = tree.find([](const std::string& name) { return name == "Follow system"; });
    ASSERT_TRUE(entry);
    click(*entry);
}

// The application chooser opened from General's "Choose App…" closes alone on Escape: the
// settings stay, and so does the overlay beneath them.
void expectChooserClosesAlone(ApplicationTree& tree) {
    const auto card = tree.control("AXGroup", "Settings");
    ASSERT_TRUE(card);
    const double cardBottom = card->y + card->height;
    const Named page{.x = card->x + card->width * 0.6, .y = card->y + card->height * 0.5, .width = 1, .height = 1};
    std::optional<Named> chooseApp;
    ASSERT_TRUE(eventually(
        [&] {
            chooseApp = tree.control("AXButton", "Choose App\u2026");
            if (chooseApp && chooseApp->y > card->y && chooseApp->y + chooseApp->height <= cardBottom) return true;
            wheel(page, chooseApp && chooseApp->y <= card->y ? 4 : 5, 1);
            return false;
        },
        std::chrono::seconds(20)))
        << "no \"Choose App\u2026\" in view on General";
    click(*chooseApp);
    ASSERT_TRUE(eventually([&] { return tree.control("AXButton", "Cancel").has_value(); }, std::chrono::seconds(10)))
        << "\"Choose App\u2026\" opened no chooser";
    screenshot("settings-choose-app.png");
    output("xdotool key Escape");
    EXPECT_TRUE(eventually([&] { return !tree.control("AXButton", "Cancel"); }, std::chrono::seconds(10)))
        << "Escape left the chooser open";
    // Watched for as long as the settings would take to close too, were Escape to reach them.
    EXPECT_TRUE(test_support::holds_throughout([&] { return tree.control("AXHeading", "General").has_value(); },
                                               std::chrono::milliseconds(400)))
        << "Escape closed the settings with the chooser";
}

TEST(SettingsOverlay, OpensFromTheOverlayChangesTheDaemonAndClosesWithEscape) {
    Session session;
    ASSERT_NO_FATAL_FAILURE(session.start());
    auto before = UnixSocketDaemonClient(session.socket).settings();
    ASSERT_TRUE(before) << before.error().description();
    ApplicationTree tree(session.application);
    auto settingsShown = [&] { return tree.control("AXHeading", "General").has_value(); };
    auto overlayPauses = [&](bool paused) {
        return occurrences(fileText(session.log),
                           std::string("paused=") + (paused ? "true" : "false") + " reason=\"overlay\"");
    };

    output("xdotool key ctrl+shift+space");
    ASSERT_TRUE(eventually([&] { return overlayPauses(true) == 1; }, kOverlayOpening)) << fileText(session.log);
    // The panel takes the pointer once it has faded in.
    std::optional<Named> settingsButton;
    ASSERT_TRUE(eventually([&] { return (settingsButton = tree.control("AXButton", "Settings")).has_value(); },
                           std::chrono::seconds(10)))
        << "the overlay shows no settings button";
    EXPECT_TRUE(test_support::screen_holds_still()) << "the overlay never stopped fading in";
    click(*settingsButton);
    ASSERT_TRUE(eventually(settingsShown, std::chrono::seconds(10))) << "the settings button opened nothing";

    // Each page of the sidebar shows its own title.
    const std::pair<const char*, const char*> pages[] = {
        {"AI Models", "models"}, {"Advanced", "advanced"}, {"Diagnostics", "diagnostics"}, {"General", "general"}};
    for (const auto& [title, shot] : pages) {
        const std::string page = title;
        const auto row = tree.control("AXRadioButton", page);
        ASSERT_TRUE(row) << "no sidebar row " << page;
        click(*row);
        EXPECT_TRUE(eventually([&] { return tree.control("AXHeading", page).has_value(); }, std::chrono::seconds(5)))
            << page;
        screenshot(std::string("settings-overlay-") + shot + ".png");
    }

    // A switch turned in the settings is the daemon's setting at once.
    const auto recordAudio = tree.control("AXCheckBox", "Record audio");
    ASSERT_TRUE(recordAudio) << "no Record audio switch on the General page";
    click(*recordAudio);
    EXPECT_TRUE(
        eventually([&] { return recordsAudio(session.socket) != before->record_audio; }, std::chrono::seconds(20)))
        << "the daemon still reports record_audio=" << before->record_audio;
    expectReadablePages(tree);
    expectChooserClosesAlone(tree);

    // Escape closes the settings and leaves the overlay open; Ctrl+, opens them again.
    output("xdotool key Escape");
    EXPECT_TRUE(eventually([&] { return !settingsShown(); }, std::chrono::seconds(10))) << "Escape left the settings";
    screenshot("settings-overlay-closed.png");
    EXPECT_EQ(overlayPauses(false), 0u) << "Escape closed the overlay along with the settings";
    output("xdotool key ctrl+comma");
    EXPECT_TRUE(eventually(settingsShown, std::chrono::seconds(10))) << "Ctrl+, opened no settings";
    output("xdotool key Escape");
    EXPECT_TRUE(eventually([&] { return !settingsShown(); }, std::chrono::seconds(10)));
    output("xdotool key Escape");
    EXPECT_TRUE(eventually([&] { return overlayPauses(false) == 1; }, std::chrono::seconds(10)))
        << fileText(session.log);

    EXPECT_EQ(session.quit(), 0);
}

// The developer phrase typed while the Advanced page shows unlocks the developer options wherever
// the keyboard is: here on the sidebar row that opened the page.
TEST(SettingsOverlay, TheDeveloperPhraseUnlocksTheAdvancedPageWithTheKeyboardOnTheSidebar) {
    test_support::TempDir root;
    const auto log = root.path() / "logs/vantorel.log";
    useApplicationHome(root.path());
    const RunningApplication application;
    ASSERT_TRUE(eventually([&] { return fileText(log).find("bootstrap: permissions granted") != std::string::npos; },
                           std::chrono::seconds(60)))
        << fileText(log);
    ApplicationTree tree(application.pid);
    output("xdotool key ctrl+shift+space");
    std::optional<Named> advanced;
    EXPECT_TRUE(eventually(
        [&] {
            output("xdotool key ctrl+comma");
            return (advanced = tree.control("AXRadioButton", "Advanced")).has_value();
        },
        kOverlayOpening))
        << "Ctrl+, opened no settings\n"
        << fileText(log);
    ASSERT_TRUE(advanced);
    EXPECT_TRUE(test_support::screen_holds_still()) << "the settings never stopped fading in";
    click(*advanced);
    ASSERT_TRUE(eventually([&] { return tree.control("AXHeading", "Advanced").has_value(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(tree.shows("Developer options unlocked"));
    output("xdotool type --delay 60 quvz");
    EXPECT_TRUE(eventually([&] { return tree.shows("Developer options unlocked"); }, std::chrono::seconds(10)))
        << "the phrase typed on the sidebar did not unlock the developer options";
}

// After every key on the General page the keyboard rests on a control: on the shortcut once one
// is recorded or the recording cancelled, on the website field after a website is excluded, on
// the row that takes the place of one included (or on the field once none is left), and on
// "Choose App\u2026" once the application chosen is excluded and once it is included again.
TEST(SettingsOverlay, AfterEveryKeyOnTheGeneralPageTheKeyboardRestsOnAControl) {
    Session session;
    ASSERT_NO_FATAL_FAILURE(session.start());
    AccessibleControls controls(session.application);
    ASSERT_NO_FATAL_FAILURE(session.openSettings(controls));
    constexpr int kPageRound = 48;
    const KeyboardWalk walk{controls, kPageRound};
    const auto skipped = [&](common::ExclusionKind kind) {
        const auto settings = UnixSocketDaemonClient(session.socket).settings();
        return settings ? settings->exclusion_rules.of(kind) : std::vector<std::string>{};
    };

    ASSERT_NO_FATAL_FAILURE(walk.recordCancelAndRecordAgain("Shortcut "));

    ASSERT_TRUE(tabTo(controls, "Website to exclude", kPageRound)) << controls.describe();
    output("xdotool type --delay 40 one.example");
    output("xdotool key Return");
    ASSERT_TRUE(
        eventually([&] { return skipped(common::ExclusionKind::WebDomain).size() == 1; }, std::chrono::seconds(20)));
    walk.rests("Website to exclude", "after a website was excluded from the field");
    output("xdotool type --delay 40 two.example");
    ASSERT_NO_FATAL_FAILURE(walk.press("Exclude", "Return"));
    ASSERT_TRUE(
        eventually([&] { return skipped(common::ExclusionKind::WebDomain).size() == 2; }, std::chrono::seconds(20)));
    walk.rests("Website to exclude", "after \"Exclude\"");
    ASSERT_NO_FATAL_FAILURE(walk.press("Include one.example", "Return"));
    ASSERT_TRUE(
        eventually([&] { return skipped(common::ExclusionKind::WebDomain).size() == 1; }, std::chrono::seconds(20)));
    walk.rests("Include two.example", "after the row above it was included");
    ASSERT_NO_FATAL_FAILURE(walk.press("", "Return"));
    ASSERT_TRUE(
        eventually([&] { return skipped(common::ExclusionKind::WebDomain).empty(); }, std::chrono::seconds(20)));
    walk.rests("Website to exclude", "after the last website was included");

    const std::size_t apps = skipped(common::ExclusionKind::Application).size();
    ASSERT_NO_FATAL_FAILURE(walk.press("Choose App", "Return"));
    ASSERT_TRUE(
        eventually([&] { return controls.find("Cancel", "push button").has_value(); }, std::chrono::seconds(10)))
        << controls.describe();
    ASSERT_TRUE(eventually(
        [&] {
            const auto row = focusedControl(controls);
            return row && row->role == "list item";
        },
        std::chrono::seconds(10)))
        << controls.describe();
    ASSERT_NO_FATAL_FAILURE(walk.press("", "Return"));
    ASSERT_TRUE(eventually([&] { return skipped(common::ExclusionKind::Application).size() == apps + 1; },
                           std::chrono::seconds(20)));
    walk.rests("Choose App", "after the chosen application was excluded");
    ASSERT_NO_FATAL_FAILURE(walk.press("Include ", "Return"));
    ASSERT_TRUE(eventually([&] { return skipped(common::ExclusionKind::Application).size() == apps; },
                           std::chrono::seconds(20)));
    walk.rests("Choose App", "after the application was included again");
}

}  // namespace
}  // namespace vantorel::app
