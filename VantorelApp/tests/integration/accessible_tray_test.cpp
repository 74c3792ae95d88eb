// The tray as a screen-reader user meets it: the real program and daemon on the session's AT-SPI
// bus, with a tray on the desktop. The tray icon and its menu's rows are in the tree and work, and
// the icon says why nothing records when the helper cannot start, the keyring stays locked or the
// disk is full.

#include <signal.h>

#include <chrono>
#include <string>

#include "accessible_controls_fixture.hpp"
#include "locked_keyring.hpp"
#include "vantorel/recall_client/wire_names.hpp"
#include "vantorel/test_support/fake_capture_helper.hpp"
#include "vantorel/test_support/scoped_environment.hpp"
#include "vantorel/test_support/small_disk.hpp"

namespace vantorel::app {
namespace {

using namespace e2e;

// A system tray along the top of the screen, as a panel holds one; gone with the object.
class Tray {
public:
    Tray()
        : pid_(spawn({"/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
                      "--height", "24", "--transparent", "false", "--tint", "0xdddddd", "--SetDockType", "true"})) {}
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;
    ~Tray() {
        ::kill(pid_, SIGTERM);
        waitExit(pid_, std::chrono::seconds(5));
    }

private:
    pid_t pid_;
};

// The daemon's recording state, for a failure's message.
std::string recordingStateOf(const std::string& socket) {
    const auto status = UnixSocketDaemonClient(socket).status();
    return status ? std::string(recall_client::rawValue(status->recordingState)) : "unknown";
}

// Whether the tray icon's description, which a reader says after its name, begins with `text`.
bool trayIconSays(AccessibleControls& controls, const std::string& text) {
    const auto icon = controls.find("Vantorel", "push button");
    return icon && icon->description.starts_with(text);
}

TEST(AccessibleControls, TheTrayIconAndItsMenuRowsAreInTheTreeAndDoWhatAClickDoes) {
    const Tray tray;
    Session session;
    ASSERT_NO_FATAL_FAILURE(session.start());
    AccessibleControls controls(session.application);

    std::optional<AccessibleControl> icon;
    ASSERT_TRUE(eventually([&] { return (icon = controls.find("Vantorel", "push button")).has_value(); },
                           std::chrono::seconds(20)))
        << "no tray icon in the tree\n"
        << controls.describe();
    EXPECT_TRUE(onScreen(*icon)) << controls.describe();
    EXPECT_TRUE(icon->can("Press") && icon->can("ShowMenu")) << controls.describe();
    // The icon says what the daemon does: a session waits for its first still, then records.
    std::string state;
    EXPECT_TRUE(eventually(
        [&] {
            state = recordingStateOf(session.socket);
            return (state == "waiting" && trayIconSays(controls, "Vantorel is waiting to record · ")) ||
                   (state == "recording" && trayIconSays(controls, "Vantorel is recording · "));
        },
        std::chrono::seconds(20)))
        << "the daemon is " << state << ", the icon says \"" << controls.find("Vantorel", "push button")->description
        << "\"";

    // The icon's press is its click: the overlay opens.
    ASSERT_TRUE(controls.act("Vantorel", "Press"));
    ASSERT_TRUE(eventually([&] { return session.overlayShows() == 1; }, kOverlayOpening)) << fileText(session.log);
    ASSERT_TRUE(eventually([&] { return controls.act("Close Vantorel"); }, std::chrono::seconds(10)))
        << controls.describe();
    ASSERT_TRUE(eventually([&] { return session.overlayHides() >= 1; }, std::chrono::seconds(20)));

    // The menu's rows, each with its place and its press, in the menu's order.
    ASSERT_TRUE(controls.act("Vantorel", "ShowMenu"));
    ASSERT_TRUE(eventually([&] { return controls.find("Delete Last Hour", "menu item").has_value(); },
                           std::chrono::seconds(10)))
        << "the open menu is not in the tree\n"
        << controls.describe();
    screenshot("accessible-tray-menu.png");
    // The capture row follows the state the status shows: the application has started a session,
    // so the row offers to pause it, whether the session has taken its first still or waits for it.
    ASSERT_TRUE(
        eventually([&] { return controls.find("Pause Capture", "menu item").has_value(); }, std::chrono::seconds(10)))
        << "state " << recordingStateOf(session.socket) << "\n"
        << controls.describe();
    std::vector<std::string> rows;
    for (const auto& control : controls.showing()) {
        if (control.role != "menu item") continue;
        rows.push_back(control.name);
        EXPECT_TRUE(onScreen(control) && control.can("Press")) << control.name << "\n" << controls.describe();
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"Open Vantorel", "Settings…", "Pause Capture", "Delete Last Hour",
                                              "Quit Vantorel"}));

    ASSERT_TRUE(controls.act("Pause Capture"));
    EXPECT_TRUE(eventually([&] { return !isRecording(session.socket); }, std::chrono::seconds(20)));
    EXPECT_TRUE(eventually([&] { return !controls.find("Delete Last Hour").has_value(); }, std::chrono::seconds(10)))
        << controls.describe();
    ASSERT_TRUE(controls.act("Vantorel", "ShowMenu"));
    ASSERT_TRUE(eventually([&] { return controls.act("Resume Capture"); }, std::chrono::seconds(10)))
        << controls.describe();
    EXPECT_TRUE(eventually([&] { return isRecording(session.socket); }, std::chrono::seconds(30)));
    ASSERT_TRUE(controls.act("Vantorel", "ShowMenu"));
    ASSERT_TRUE(eventually([&] { return controls.act("Open Vantorel"); }, std::chrono::seconds(10)))
        << controls.describe();
    EXPECT_TRUE(eventually([&] { return session.overlayShows() == 2; }, kOverlayOpening)) << fileText(session.log);

    ::kill(session.application, SIGTERM);
    EXPECT_EQ(waitExit(session.application, std::chrono::seconds(40)), 0);
}

// With a capture helper that cannot start, a tray user hears and reads why nothing records rather
// than that it is paused: the icon's description (its tooltip) and the menu's first row give the
// daemon's reason, the row to resume is there, and a resume that fails again says so too.
TEST(AccessibleControls, TheTraySaysWhyNothingRecordsWhenTheHelperCannotStart) {
    const Tray tray;
    Session session;
    const auto helper = test_support::write_fake_capture_helper(session.root.path(), test_support::kFailingFakeHelper);
    const test_support::ScopedEnvironment failing{{"VANTOREL_CAPTURE_SHIM", helper.c_str()}};
    useApplicationHome(session.root.path());
    session.launch();
    const std::string cause = "capture startup failed [startup]: helper never became ready";
    const std::string why = "recording could not start: " + cause;
    ASSERT_TRUE(eventually(
        [&] {
            const auto status = UnixSocketDaemonClient(session.socket).status();
            return status && status->lastError == why;
        },
        std::chrono::seconds(60)))
        << fileText(session.log);

    AccessibleControls controls(session.application);
    ASSERT_TRUE(eventually([&] { return trayIconSays(controls, "Vantorel is not recording: " + why + " · press "); },
                           std::chrono::seconds(20)))
        << controls.describe();
    ASSERT_TRUE(controls.act("Vantorel", "ShowMenu"));
    ASSERT_TRUE(
        eventually([&] { return controls.find("Resume Capture", "menu item").has_value(); }, std::chrono::seconds(10)))
        << controls.describe();
    std::vector<std::string> rows;
    for (const auto& control : controls.showing()) {
        if (control.role == "menu item") rows.push_back(control.name);
    }
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), "Recording could not start: " + cause) << controls.describe();
    screenshot("accessible-tray-menu-failed.png");

    ASSERT_TRUE(controls.act("Resume Capture"));
    EXPECT_TRUE(eventually(
        [&] { return trayIconSays(controls, "Vantorel is not recording: capture could not resume: " + cause); },
        std::chrono::seconds(30)))
        << controls.describe() << fileText(session.log);

    ::kill(session.application, SIGTERM);
    EXPECT_EQ(waitExit(session.application, std::chrono::seconds(40)), 0);
}

// With the keyring's unlock prompt cancelled the daemon cannot start: the tray's menu says why
// nothing records and offers Try Again, which, chosen with the keys, asks for the keyring's
// password again; once it is given, the daemon starts and records.
TEST(AccessibleControls, TheTrayOffersToTryAgainADaemonTheLockedKeyringKeepsFromStarting) {
    const Tray tray;
    const LockedKeyring keyring;
    Session session;
    useApplicationHome(session.root.path());
    session.launch();
    const auto logSays = [&](const std::string& line) { return fileText(session.log).find(line) != std::string::npos; };
    ASSERT_TRUE(eventually(LockedKeyring::prompted, std::chrono::seconds(60))) << "no unlock prompt appeared\n"
                                                                               << fileText(session.log);
    ASSERT_TRUE(LockedKeyring::answer("xdotool key Escape", [&] {
        return logSays("keyring: the unlock prompt was dismissed");
    })) << fileText(session.log);

    const std::string why =
        "The keyring is locked, so vantoreld cannot read the vault key. Unlock the keyring in your desktop's "
        "passwords manager, or retry to be asked for its password again.";
    AccessibleControls controls(session.application);
    // The overlay shows the failure card at once; closed, it leaves the tray's menu the keyboard.
    ASSERT_TRUE(eventually([&] { return controls.find("Try Again", "push button").has_value(); }, kOverlayOpening))
        << controls.describe() << fileText(session.log);
    ASSERT_TRUE(controls.act("Close Vantorel")) << controls.describe();
    ASSERT_TRUE(eventually([&] { return !controls.find("Close Vantorel").has_value(); }, std::chrono::seconds(20)))
        << controls.describe();
    ASSERT_TRUE(eventually([&] { return trayIconSays(controls, "Vantorel is not recording: " + why + " · press "); },
                           std::chrono::seconds(20)))
        << controls.describe();
    ASSERT_TRUE(controls.act("Vantorel", "ShowMenu"));
    ASSERT_TRUE(
        eventually([&] { return controls.find("Try Again", "menu item").has_value(); }, std::chrono::seconds(10)))
        << controls.describe();
    std::vector<std::string> rows;
    for (const auto& control : controls.showing()) {
        if (control.role == "menu item") rows.push_back(control.name);
    }
    ASSERT_GE(rows.size(), 2u) << controls.describe();
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 2), (std::vector<std::string>{why, "Try Again"}))
        << controls.describe();
    screenshot("accessible-tray-menu-keyring-locked.png");

    // The reason's row is not one to choose: the first Down reaches Try Again.
    ASSERT_TRUE(tabTo(controls, "Try Again", 1, "Down")) << controls.describe();
    output("xdotool key Return");
    ASSERT_TRUE(eventually(LockedKeyring::prompted, std::chrono::seconds(30)))
        << "Try Again did not ask for the keyring's password again\n"
        << fileText(session.log);
    ASSERT_TRUE(LockedKeyring::answer(LockedKeyring::passwordKeys(), [&] { return logSays("keyring: unlocked"); }))
        << fileText(session.log);
    EXPECT_TRUE(startsRecording(session.socket, session.log));
    EXPECT_TRUE(eventually(
        [&] {
            return trayIconSays(controls, "Vantorel is recording") ||
                   trayIconSays(controls, "Vantorel is waiting to record");
        },
        std::chrono::seconds(20)))
        << controls.describe();

    ::kill(session.application, SIGTERM);
    EXPECT_EQ(waitExit(session.application, std::chrono::seconds(40)), 0);
}

// A session the daemon pauses for lack of disk space (a small disk of the test's own, filled)
// records nothing: the tray says so and why, and still offers to pause the session, which then
// reads as paused.
TEST(AccessibleControls, TheTraySaysAFullDiskKeepsTheSessionFromRecording) {
    const Tray tray;
    Session session;
    const test_support::SmallDisk disk(session.root.path() / "disk", 160ull * 1024 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    useApplicationHome(session.root.path());
    const test_support::ScopedEnvironment onTheDisk{{"VANTOREL_DATA_DIR", (session.root.path() / "disk/data").c_str()},
                                                    {"VANTOREL_CAPTURE_INTERVAL_SECONDS", "1"}};
    session.launch();
    ASSERT_TRUE(startsRecording(session.socket, session.log));
    ASSERT_TRUE(disk.fill_leaving(16ull * 1024 * 1024));
    ASSERT_TRUE(eventually(
        [&] {
            const auto status = UnixSocketDaemonClient(session.socket).status();
            return status && status->lastError && status->lastError->starts_with("recording paused: ");
        },
        std::chrono::seconds(30)))
        << recordingStateOf(session.socket);

    AccessibleControls controls(session.application);
    ASSERT_TRUE(eventually([&] { return trayIconSays(controls, "Vantorel is not recording: recording paused: "); },
                           std::chrono::seconds(20)))
        << controls.describe();
    ASSERT_TRUE(controls.act("Vantorel", "ShowMenu"));
    ASSERT_TRUE(
        eventually([&] { return controls.find("Pause Capture", "menu item").has_value(); }, std::chrono::seconds(10)))
        << controls.describe();
    const auto rows = controls.showing();
    const auto problem = std::find_if(rows.begin(), rows.end(), [](const auto& control) {
        return control.role == "menu item" && control.name.starts_with("Recording paused: ");
    });
    EXPECT_NE(problem, rows.end()) << controls.describe();
    screenshot("accessible-tray-menu-disk-full.png");

    ASSERT_TRUE(controls.act("Pause Capture"));
    EXPECT_TRUE(eventually([&] { return !isRecording(session.socket); }, std::chrono::seconds(20)));
    EXPECT_TRUE(
        eventually([&] { return trayIconSays(controls, "Vantorel is paused · press "); }, std::chrono::seconds(20)))
        << controls.describe();

    ::kill(session.application, SIGTERM);
    EXPECT_EQ(waitExit(session.application, std::chrono::seconds(40)), 0);
}

}  // namespace
}  // namespace vantorel::app
