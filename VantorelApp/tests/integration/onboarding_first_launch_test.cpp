// A new user's first launch, through the real program and daemon on the session's display: the
// onboarding window comes up instead of the recording; practising the hot key moves on to the
// privacy stage, where "Add app" lists the installed applications by name over the card and
// the one chosen there, and then a website saved after it, land in the daemon's settings; finishing starts the
// recording and is remembered, so the next launch records at once; "--onboarding" brings the
// window back. With VANTOREL_SCREENSHOT_DIR set, each stage is saved.
#include <algorithm>

#include "accessible_controls.hpp"
#include "application_session.hpp"
#include "vantorel/test_support/build_paths.hpp"
#include "vantorel/test_support/files.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::app {
namespace {

using namespace e2e;

constexpr auto windowTitle = "Welcome to Vantorel";
// Where the privacy stage's website field and every stage's primary button lie in the window.
constexpr int kDomainFieldX = 270, kDomainFieldY = 156;
constexpr int kContinueX = 380, kContinueY = 367;

// The onboarding window's id, once it is mapped.
std::string onboardingWindow() {
    return output(std::string("xdotool search --onlyvisible --name '") + windowTitle + "' | head -n1");
}

// A new user's home below `root` with one installed application for the privacy stage's chooser,
// and every permission granted.
void useNewUserHomeWithAnApplication(const fs::path& root) {
    useNewUserHome(root);
    fs::create_directories(root / "share/applications");
    std::ofstream(root / "share/applications/org.example.TextEditorSettings.desktop")
        << "[Desktop Entry]\nType=Application\nName=Text Editor Settings\nExec=true\n";
    enableAccessibility();
}

// A click at a point of the window, in its own coordinates.
void clickAt(const std::string& window, int x, int y) {
    output("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

// The onboarding's log names each stage it enters; true once it names this one.
bool reaches(const fs::path& log, const std::string& stage) {
    const bool reached = eventually([&] { return fileText(log).find("onboarding: " + stage) != std::string::npos; },
                                    std::chrono::seconds(20));
    // The stage's entrance ends before anything is clicked on it.
    return reached && test_support::screen_holds_still();
}

// Whether the daemon holds `rule` among the rules of `kind`.
bool skips(const std::string& socket, common::ExclusionKind kind, const std::string& rule) {
    const auto settings = UnixSocketDaemonClient(socket).settings();
    if (!settings) return false;
    const auto& rules = settings->exclusion_rules.of(kind);
    return std::ranges::find(rules, rule) != rules.end();
}

// An element of that name shown on the screen, whatever its role.
std::optional<Named> shown(ApplicationTree& tree, const std::string& name) {
    for (auto& element : tree.named()) {
        if (element.name == name && element.width > 0 && element.height > 0) return element;
    }
    return std::nullopt;
}

TEST(OnboardingFirstLaunch, WalksANewUserToARecordingAndComesBackOnRequest) {
    test_support::TempDir root;
    const auto socket = (root.path() / "run/v.sock").string();
    const auto log = root.path() / "logs/vantorel.log";
    useNewUserHomeWithAnApplication(root.path());
    {
        RunningApplication first;
        std::string window;
        ASSERT_TRUE(eventually([&] { return !(window = onboardingWindow()).empty(); }, std::chrono::seconds(60)))
            << "the first launch showed no onboarding\n"
            << fileText(log);
        screenshot("onboarding-hot-key.png");

        // The practice press of the hot key moves on by itself; the privacy stage then reads its
        // lists from the daemon.
        output("xdotool key ctrl+shift+space");
        ASSERT_TRUE(reaches(log, "privacy stage")) << fileText(log);
        ASSERT_TRUE(
            eventually([&] { return UnixSocketDaemonClient(socket).settings().has_value(); }, std::chrono::seconds(60)))
            << "the privacy stage never reached the daemon\n"
            << fileText(log);
        screenshot("onboarding-privacy.png");

        // "Add app" lists the applications by their names, over the card; the one chosen is
        // skipped, and the stage goes on working: the chooser opens again, and "Save" saves.
        ApplicationTree tree(first.pid);
        std::optional<Named> addApp;
        ASSERT_TRUE(eventually([&] { return (addApp = tree.control("AXButton", "Add app")).has_value(); },
                               std::chrono::seconds(10)));
        click(*addApp);
        std::optional<Named> editor;
        ASSERT_TRUE(eventually([&] { return (editor = shown(tree, "Text Editor Settings")).has_value(); },
                               std::chrono::seconds(10)))
            << "\"Add app\" does not list the application by its name";
        EXPECT_FALSE(shown(tree, "Vantorel")) << "the chooser offers the application itself";
        // Clicked once the chooser's entrance has ended.
        EXPECT_TRUE(test_support::screen_holds_still());
        editor = shown(tree, "Text Editor Settings");
        ASSERT_TRUE(editor);
        screenshot("onboarding-choose-app.png");
        click(*editor);
        const auto exclude = tree.control("AXButton", "Exclude");
        ASSERT_TRUE(exclude);
        click(*exclude);
        EXPECT_TRUE(eventually(
            [&] { return skips(socket, common::ExclusionKind::Application, "org.example.TextEditorSettings"); },
            std::chrono::seconds(20)))
            << "the chosen application did not reach the daemon";
        ASSERT_TRUE(eventually([&] { return tree.shows("Text Editor Settings") && !shown(tree, "Exclude"); },
                               std::chrono::seconds(10)));
        ASSERT_TRUE(eventually([&] { return (addApp = tree.control("AXButton", "Add app")).has_value(); },
                               std::chrono::seconds(10)));
        click(*addApp);
        std::optional<Named> cancel;
        EXPECT_TRUE(eventually([&] { return (cancel = tree.control("AXButton", "Cancel")).has_value(); },
                               std::chrono::seconds(10)))
            << "\"Add app\" opened nothing the second time";
        if (cancel) click(*cancel);
        EXPECT_TRUE(eventually([&] { return !shown(tree, "Cancel"); }, std::chrono::seconds(10)));

        clickAt(window, kDomainFieldX, kDomainFieldY);
        output("xdotool type --delay 40 ledger.example");
        const auto save = tree.control("AXButton", "Save");
        ASSERT_TRUE(save);
        click(*save);
        EXPECT_TRUE(eventually([&] { return skips(socket, common::ExclusionKind::WebDomain, "ledger.example"); },
                               std::chrono::seconds(20)))
            << "the skipped website did not reach the daemon";
        screenshot("onboarding-privacy-saved.png");

        clickAt(window, kContinueX, kContinueY);
        ASSERT_TRUE(reaches(log, "command-line client stage")) << fileText(log);
        screenshot("onboarding-cli.png");
        clickAt(window, kContinueX, kContinueY);
        ASSERT_TRUE(reaches(log, "models stage")) << fileText(log);
        screenshot("onboarding-models.png");
        // This build runs no local model pack: the stage says so and promises none.
        EXPECT_TRUE(eventually([&] { return tree.shows("not part of this build"); }, std::chrono::seconds(10)))
            << "the models stage does not say that its packs are not part of this build";
        EXPECT_FALSE(tree.shows("two local model packs"));
        EXPECT_FALSE(tree.shows("local assistant")) << "the stage offers a local assistant this build cannot run";
        // The window has been active all along, and the daemon runs: still nothing is recorded.
        EXPECT_FALSE(isRecording(socket)) << "the recording started before onboarding ended";

        output("xdotool key Escape");
        EXPECT_TRUE(startsRecording(socket, log)) << "finishing onboarding did not start the recording";
        EXPECT_TRUE(eventually([&] { return onboardingWindow().empty(); }, std::chrono::seconds(5)));
        EXPECT_EQ(first.quit(), 0);
    }
    EXPECT_NE(fileText(root.path() / "config/Vantorel/Vantorel.conf").find("dev.vantorel.onboarding.completed.v1=true"),
              std::string::npos);
    {
        RunningApplication returning;
        ASSERT_TRUE(startsRecording(socket, log));
        EXPECT_TRUE(onboardingWindow().empty()) << "onboarding came back after it was finished";
        EXPECT_TRUE(skips(socket, common::ExclusionKind::WebDomain, "ledger.example"));
        EXPECT_EQ(returning.quit(), 0);
    }
    {
        RunningApplication replaying({"--onboarding"});
        EXPECT_TRUE(eventually([&] { return !onboardingWindow().empty(); }, std::chrono::seconds(60)))
            << "--onboarding did not show the window\n"
            << fileText(log);
        screenshot("onboarding-again.png");
        EXPECT_FALSE(isRecording(socket));
        output("xdotool key Escape");
        EXPECT_TRUE(startsRecording(socket, log));
        EXPECT_EQ(replaying.quit(), 0);
    }
    EXPECT_EQ(occurrences(fileText(log), "onboarding: shown"), 2u) << fileText(log);
}

// Under a mask that leaves new files open to everyone, the settings file of a first launch is
// owner-only from its first write on (finishing the onboarding writes it), in an owner-only folder.
TEST(OnboardingFirstLaunch, WritesTheSettingsFileOwnerOnlyWhateverTheMask) {
    test_support::TempDir root;
    const auto log = root.path() / "logs/vantorel.log";
    const auto settings = root.path() / "config/Vantorel";
    useNewUserHome(root.path());
    const test_support::ScopedUmask mask(0);
    RunningApplication first;
    ASSERT_TRUE(eventually([&] { return !onboardingWindow().empty(); }, std::chrono::seconds(60)))
        << "the first launch showed no onboarding\n"
        << fileText(log);
    output("xdotool key Escape");
    ASSERT_TRUE(eventually([&] { return !fileText(settings / "Vantorel.conf").empty(); }, std::chrono::seconds(20)))
        << "finishing the onboarding wrote no setting\n"
        << fileText(log);
    EXPECT_EQ(test_support::mode_of(settings), 0700u);
    EXPECT_EQ(test_support::mode_of(settings / "Vantorel.conf"), 0600u);
    EXPECT_EQ(first.quit(), 0);
    EXPECT_EQ(test_support::mode_of(settings / "Vantorel.conf"), 0600u);
}

// The stage the onboarding's log names last ("privacy" of "onboarding: privacy stage"), empty
// before the first change of stage.
std::string lastStage(const fs::path& log) {
    std::istringstream lines(fileText(log));
    std::string stage;
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find("onboarding: ");
        const auto end = line.rfind(" stage");
        if (at != std::string::npos && end != std::string::npos && end > at + 12) {
            stage = line.substr(at + 12, end - at - 12);
        }
    }
    return stage;
}

// On every stage Return (and Space) press the focused button, whichever is the stage's key
// button: "Change shortcut" records a new shortcut, which lands in the settings file, the
// application chooser's "Cancel" skips nothing and gives the keyboard back to "Add app", "Back"
// goes back, "Install CLI" installs the client and stays; the key button takes Return only while
// no button has the focus.
TEST(OnboardingFirstLaunch, ReturnPressesTheFocusedButtonAndTheKeyButtonOnlyWhileNoButtonHasTheFocus) {
    test_support::TempDir root;
    const auto log = root.path() / "logs/vantorel.log";
    const auto settings = root.path() / "config/Vantorel/Vantorel.conf";
    const auto installed = root.path() / "home/.local/bin/vantorel";
    const auto socket = (root.path() / "run/v.sock").string();
    useNewUserHome(root.path());
    enableAccessibility();
    RunningApplication launch;
    AccessibleControls controls(launch.pid);
    ASSERT_TRUE(eventually([&] { return controls.find("Change shortcut", "push button").has_value(); },
                           std::chrono::seconds(60)))
        << "the first launch showed no onboarding\n"
        << fileText(log);

    ASSERT_TRUE(tabTo(controls, "Change shortcut")) << controls.describe();
    output("xdotool key Return");
    EXPECT_TRUE(
        eventually([&] { return controls.find("Never mind", "push button").has_value(); }, std::chrono::seconds(10)))
        << "Return on \"Change shortcut\" did not start recording";
    output("xdotool key ctrl+alt+k");
    EXPECT_TRUE(eventually([&] { return fileText(settings).find("dev.vantorel.hotkey.v1") != std::string::npos; },
                           std::chrono::seconds(10)))
        << "the shortcut recorded from the keyboard was not kept";
    EXPECT_EQ(lastStage(log), "") << "Return on \"Change shortcut\" moved on";

    ASSERT_TRUE(tabTo(controls, "Got it")) << controls.describe();
    output("xdotool key Return");
    ASSERT_TRUE(eventually([&] { return lastStage(log) == "privacy"; }, std::chrono::seconds(20))) << fileText(log);

    // The application chooser: Return on "Cancel" closes it choosing nothing; Return on the list
    // chooses the row selected.
    const auto skipped = [&] {
        const auto read = UnixSocketDaemonClient(socket).settings();
        return read ? read->exclusion_rules.of(common::ExclusionKind::Application).size() : std::size_t{0};
    };
    ASSERT_TRUE(
        eventually([&] { return controls.find("Add app", "push button").has_value(); }, std::chrono::seconds(20)));
    const std::size_t before = skipped();
    ASSERT_TRUE(tabTo(controls, "Add app")) << controls.describe();
    output("xdotool key Return");
    ASSERT_TRUE(
        eventually([&] { return controls.find("Cancel", "push button").has_value(); }, std::chrono::seconds(10)))
        << "Return on \"Add app\" opened no chooser";
    output("xdotool key Down");
    ASSERT_TRUE(tabTo(controls, "Cancel")) << controls.describe();
    output("xdotool key Return");
    EXPECT_TRUE(eventually([&] { return !controls.find("Cancel", "push button"); }, std::chrono::seconds(10)))
        << "Return on \"Cancel\" left the chooser open";
    EXPECT_EQ(skipped(), before) << "Return on \"Cancel\" skipped an application";
    ASSERT_TRUE(eventually([&] { return focusedName(controls) == "Add app"; }, std::chrono::seconds(10)))
        << "the keyboard did not go back to \"Add app\"\n"
        << controls.describe();
    output("xdotool key space");
    ASSERT_TRUE(
        eventually([&] { return controls.find("Cancel", "push button").has_value(); }, std::chrono::seconds(10)));
    output("xdotool key --delay 150 Down Return");
    EXPECT_TRUE(eventually([&] { return skipped() == before + 1; }, std::chrono::seconds(20)))
        << "Return on the list chose nothing";

    ASSERT_TRUE(tabTo(controls, "Back")) << controls.describe();
    output("xdotool key Return");
    EXPECT_TRUE(eventually([&] { return lastStage(log) == "hot key"; }, std::chrono::seconds(20)))
        << "Return on \"Back\" did not go back: the log names the " << lastStage(log) << " stage";

    // "Back" is gone with its stage: Return falls to the key button, and Space presses the
    // focused one.
    output("xdotool key Return");
    ASSERT_TRUE(eventually([&] { return lastStage(log) == "privacy"; }, std::chrono::seconds(20))) << fileText(log);
    ASSERT_TRUE(tabTo(controls, "Continue")) << controls.describe();
    output("xdotool key space");
    ASSERT_TRUE(eventually([&] { return lastStage(log) == "command-line client"; }, std::chrono::seconds(20)))
        << fileText(log);

    ASSERT_TRUE(tabTo(controls, "Install")) << controls.describe();
    output("xdotool key Return");
    EXPECT_TRUE(eventually([&] { return fs::exists(installed); }, std::chrono::seconds(20)))
        << "Return on \"Install CLI\" did not install the client\n"
        << controls.describe();
    EXPECT_EQ(lastStage(log), "command-line client") << "Return on \"Install CLI\" moved on";
    ASSERT_TRUE(tabTo(controls, "Continue")) << controls.describe();
    output("xdotool key Return");
    EXPECT_TRUE(eventually([&] { return lastStage(log) == "models"; }, std::chrono::seconds(20))) << fileText(log);
}

// After every key the keyboard rests on a control: the stage's main button as the window opens
// and as each stage comes; the shortcut once one is recorded or the recording cancelled; "Add
// app" once an application chosen in the chooser is skipped and once its × has removed it; and
// "Continue" once "Install CLI" has installed the client and gone. The chooser names itself,
// opens with the row it focuses selected and drawn so, and Tab goes on from "Cancel".
TEST(OnboardingFirstLaunch, AfterEveryKeyTheKeyboardRestsOnAControl) {
    test_support::TempDir root;
    const auto log = root.path() / "logs/vantorel.log";
    const auto socket = (root.path() / "run/v.sock").string();
    useNewUserHomeWithAnApplication(root.path());
    RunningApplication launch;
    AccessibleControls controls(launch.pid);
    ASSERT_TRUE(eventually([&] { return controls.find("Change shortcut", "push button").has_value(); },
                           std::chrono::seconds(60)))
        << "the first launch showed no onboarding\n"
        << fileText(log);
    const KeyboardWalk walk{controls};

    walk.rests("Got it", "as the window opens");
    ASSERT_NO_FATAL_FAILURE(walk.recordCancelAndRecordAgain("Change shortcut"));
    ASSERT_NO_FATAL_FAILURE(walk.press("Got it", "Return"));
    ASSERT_TRUE(eventually([&] { return lastStage(log) == "privacy"; }, std::chrono::seconds(20))) << fileText(log);
    walk.rests("Continue", "as the privacy stage comes");

    ASSERT_TRUE(
        eventually([&] { return controls.find("Add app", "push button").has_value(); }, std::chrono::seconds(20)));
    ASSERT_NO_FATAL_FAILURE(walk.press("Add app", "Return"));
    std::optional<AccessibleControl> row;
    EXPECT_TRUE(eventually(
        [&] {
            row = focusedControl(controls);
            return row && row->role == "list item";
        },
        std::chrono::seconds(10)))
        << "the chooser does not open on a row\n"
        << controls.describe();
    EXPECT_TRUE(row && row->selected) << "the row the chooser focuses is not selected\n" << controls.describe();
    EXPECT_EQ(controls.unnamed("dialog"), 0) << "the chooser's dialog has no name";
    ASSERT_TRUE(tabTo(controls, "Cancel")) << controls.describe();
    for (const char* key : {"Tab", "shift+Tab"}) {
        output(std::string("xdotool key ") + key);
        EXPECT_TRUE(eventually([&] { return focusedName(controls) != "Cancel"; }, std::chrono::seconds(5)))
            << key << " stays on \"Cancel\"\n"
            << controls.describe();
        ASSERT_TRUE(tabTo(controls, "Cancel")) << controls.describe();
    }
    ASSERT_TRUE(tabTo(controls, "Chromium")) << controls.describe();
    for (int down = 0; down < 8 && focusedName(controls) != "Text Editor Settings"; ++down) {
        const std::string before = focusedName(controls);
        output("xdotool key Down");
        eventually([&] { return focusedName(controls) != before; }, std::chrono::seconds(5));
    }
    ASSERT_EQ(focusedName(controls), "Text Editor Settings") << controls.describe();
    ASSERT_NO_FATAL_FAILURE(walk.press("", "Return"));
    ASSERT_TRUE(
        eventually([&] { return skips(socket, common::ExclusionKind::Application, "org.example.TextEditorSettings"); },
                   std::chrono::seconds(20)))
        << "Return on the chooser's row skipped nothing";
    walk.rests("Add app", "after the chosen application was skipped");
    ASSERT_NO_FATAL_FAILURE(walk.press("Stop excluding Text Editor Settings", "Return"));
    ASSERT_TRUE(
        eventually([&] { return !skips(socket, common::ExclusionKind::Application, "org.example.TextEditorSettings"); },
                   std::chrono::seconds(20)))
        << "the \u00d7 removed nothing";
    walk.rests("Add app", "after the \u00d7 removed the application");

    ASSERT_NO_FATAL_FAILURE(walk.press("Continue", "Return"));
    ASSERT_TRUE(eventually([&] { return lastStage(log) == "command-line client"; }, std::chrono::seconds(20)))
        << fileText(log);
    walk.rests("Continue", "as the command-line stage comes");
    ASSERT_NO_FATAL_FAILURE(walk.press("Install CLI", "Return"));
    ASSERT_TRUE(eventually([&] { return !controls.find("Install CLI", "push button"); }, std::chrono::seconds(20)))
        << "\"Install CLI\" stayed\n"
        << controls.describe();
    walk.rests("Continue", "after \"Install CLI\" went");
    ASSERT_NO_FATAL_FAILURE(walk.press("", "Return"));
    ASSERT_TRUE(eventually([&] { return lastStage(log) == "models"; }, std::chrono::seconds(20))) << fileText(log);
    EXPECT_TRUE(eventually(
        [&] {
            const auto focused = focusedControl(controls);
            return focused && focused->role == "push button";
        },
        std::chrono::seconds(20)))
        << "no button has the keyboard as the models stage comes\n"
        << controls.describe();
}

}  // namespace
}  // namespace vantorel::app
