// The settings as a user reaches them: the hot key opens the overlay, its settings button (or
// Ctrl+,) opens the settings over it, every page shows, a switch turned there reaches the real
// vantoreld, and Escape closes the settings before it closes the overlay. With
// VANTOREL_SCREENSHOT_DIR set, every page is saved.
#include <utility>

#include "application_session.hpp"
#include "vantorel/test_support/build_paths.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::app {
namespace {

using namespace e2e;

bool recordsAudio(const std::string& socket) {
    auto settings = UnixSocketDaemonClient(socket).settings();
    return settings && settings->recordAudio;
}

TEST(SettingsOverlay, OpensFromTheOverlayChangesTheDaemonAndClosesWithEscape) {
    test_support::TempDir root;
    const auto socket = (root.path() / "run/v.sock").string();
    const auto log = root.path() / "logs/vantorel.log";
    useApplicationHome(root.path());
    const pid_t application = spawn({(test_support::binary_dir() / "bin/Vantorel").string()});
    const ApplicationGuard guard{application};
    ASSERT_TRUE(eventually([&] { return isRecording(socket); }, std::chrono::seconds(60))) << fileText(log);
    auto before = UnixSocketDaemonClient(socket).settings();
    ASSERT_TRUE(before) << before.error().description();
    ApplicationTree tree(application);
    auto settingsShown = [&] { return tree.control("AXHeading", "General").has_value(); };
    auto overlayPauses = [&](bool paused) {
        return occurrences(fileText(log), std::string("paused=") + (paused ? "true" : "false") + " reason=\"overlay\"");
    };

    output("xdotool key ctrl+shift+space");
    ASSERT_TRUE(eventually([&] { return overlayPauses(true) == 1; }, kOverlayOpening)) << fileText(log);
    // The panel takes the pointer once it has faded in.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::optional<Named> settingsButton;
    ASSERT_TRUE(eventually([&] { return (settingsButton = tree.control("AXButton", "Settings")).has_value(); },
                           std::chrono::seconds(10)))
        << "the overlay shows no settings button";
    click(*settingsButton);
    ASSERT_TRUE(eventually(settingsShown, std::chrono::seconds(10))) << "the settings button opened nothing";

    // Each page of the sidebar shows its own title.
    const std::pair<const char*, const char*> pages[] = {
        {"AI Models", "models"}, {"Advanced", "advanced"}, {"Diagnostics", "diagnostics"}, {"General", "general"}};
    for (const auto& [title, shot] : pages) {
        const std::string page = title;
        const auto row = tree.control("AXButton", page);
        ASSERT_TRUE(row) << "no sidebar row " << page;
        click(*row);
        EXPECT_TRUE(eventually([&] { return tree.control("AXHeading", page).has_value(); }, std::chrono::seconds(5)))
            << page;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        screenshot(std::string("settings-overlay-") + shot + ".png");
    }

    // A switch turned in the settings is the daemon's setting at once.
    const auto recordAudio = tree.control("AXCheckBox", "Record audio");
    ASSERT_TRUE(recordAudio) << "no Record audio switch on the General page";
    click(*recordAudio);
    EXPECT_TRUE(eventually([&] { return recordsAudio(socket) != before->recordAudio; }, std::chrono::seconds(20)))
        << "the daemon still reports record_audio=" << before->recordAudio;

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
    EXPECT_TRUE(eventually([&] { return overlayPauses(false) == 1; }, std::chrono::seconds(10))) << fileText(log);

    ::kill(application, SIGTERM);
    EXPECT_EQ(waitExit(application, std::chrono::seconds(40)), 0);
}

}  // namespace
}  // namespace vantorel::app
