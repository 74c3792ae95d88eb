// What the accessibility tests share: the test session's screen, which roles a user works, and one
// run of the real program for a returning user, with the overlay opened by its hot key.
// Threading: one object per test thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "accessible_controls.hpp"
#include "application_session.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::app::e2e {

// Xvfb's screen in the test session.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;

inline bool onScreen(const AccessibleControl& control) {
    return control.hasExtents() && control.x >= 0 && control.y >= 0 && control.x + control.width <= kScreenWidth &&
           control.y + control.height <= kScreenHeight;
}

// Roles a user works; each of them needs a press.
inline bool isPressable(const std::string& role) {
    return role == "push button" || role == "menu item" || role == "toggle button" || role == "check box" ||
           role == "combo box";
}

// One run of the program for a returning user, its files below `root`, quit with the session.
struct Session {
    test_support::TempDir root;
    std::string socket = (root.path() / "run/v.sock").string();
    fs::path log = root.path() / "logs/vantorel.log";
    std::optional<RunningApplication> running;
    pid_t application = -1;

    // The program, in the environment the test has set.
    void launch() {
        running.emplace();
        application = running->pid;
    }
    // The returning user's home, the program, and the wait until it records.
    void start() {
        useApplicationHome(root.path());
        launch();
        ASSERT_TRUE(startsRecording(socket, log));
    }
    // Its exit status once it has quit (RunningApplication::quit).
    int quit() const { return running->quit(); }
    // The hot key, until the overlay's query bar is in the tree.
    void openOverlay(AccessibleControls& controls) const {
        output("xdotool key ctrl+shift+space");
        ASSERT_TRUE(eventually([&] { return overlayShows() == 1; }, kOverlayOpening)) << fileText(log);
        ASSERT_TRUE(eventually([&] { return controls.find("Open chat").has_value(); }, std::chrono::seconds(10)));
    }
    // The overlay opened, then the settings from its button, until they show.
    void openSettings(AccessibleControls& controls) const {
        ASSERT_NO_FATAL_FAILURE(openOverlay(controls));
        ASSERT_TRUE(controls.act("Settings"));
        ASSERT_TRUE(eventually([&] { return controls.find("Close settings").has_value(); }, std::chrono::seconds(20)))
            << controls.describe();
    }
    [[nodiscard]] std::size_t overlayShows() const {
        return occurrences(fileText(log), "paused=true reason=\"overlay\"");
    }
    [[nodiscard]] std::size_t overlayHides() const {
        return occurrences(fileText(log), "paused=false reason=\"overlay\"");
    }
};

}  // namespace vantorel::app::e2e
