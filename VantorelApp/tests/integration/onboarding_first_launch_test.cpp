// A new user's first launch, through the real program and daemon on the session's display: the
// onboarding window comes up instead of the recording; practising the hot key moves on to the
// privacy stage, whose skipped website lands in the daemon's settings; finishing starts the
// recording and is remembered, so the next launch records at once; "--onboarding" brings the
// window back. With VANTOREL_SCREENSHOT_DIR set, each stage is saved.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "application_run.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::app {
namespace {

using recall_client::UnixSocketDaemonClient;
using test_support::eventually;
using namespace app::testing;

constexpr auto windowTitle = "Welcome to Vantorel";
// Where the privacy stage's website field and every stage's primary button lie in the window.
constexpr int kDomainFieldX = 270, kDomainFieldY = 156;
constexpr int kContinueX = 380, kContinueY = 367;

// The onboarding window's id, once it is mapped.
std::string onboardingWindow() { return output(std::string("xdotool search --onlyvisible --name '") + windowTitle + "' | head -n1"); }

// A click at a point of the window, in its own coordinates.
void clickAt(const std::string& window, int x, int y) {
    output("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
           " click 1");
}

// The onboarding's log names each stage it enters; true once it names this one.
bool reaches(const ApplicationRoot& paths, const std::string& stage) {
    const bool reached =
        eventually([&] { return fileText(paths.log).find("onboarding: " + stage) != std::string::npos; },
                   std::chrono::seconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the stage's animation, for the screenshot
    return reached;
}

bool skipsDomain(const std::string& socket, const std::string& domain) {
    const auto settings = UnixSocketDaemonClient(socket).settings();
    return settings && std::ranges::find(settings->excludedDomains, domain) != settings->excludedDomains.end();
}

TEST(OnboardingFirstLaunch, WalksANewUserToARecordingAndComesBackOnRequest) {
    test_support::TempDir root;
    const ApplicationRoot paths(root.path());
    ::setenv("HOME", (root.path() / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root.path() / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root.path() / "share").c_str(), 1);
    enableAccessibility();
    {
        RunningApplication first;
        std::string window;
        ASSERT_TRUE(eventually([&] { return !(window = onboardingWindow()).empty(); }, std::chrono::seconds(60)))
            << "the first launch showed no onboarding\n" << fileText(paths.log);
        std::this_thread::sleep_for(std::chrono::seconds(1));  // the window's fade-in
        screenshot("onboarding-hot-key.png");

        // The practice press of the hot key moves on by itself; the privacy stage then reads its
        // lists from the daemon.
        output("xdotool key ctrl+shift+space");
        ASSERT_TRUE(reaches(paths, "privacy stage")) << fileText(paths.log);
        ASSERT_TRUE(eventually([&] { return UnixSocketDaemonClient(paths.socket).settings().has_value(); },
                               std::chrono::seconds(60)))
            << "the privacy stage never reached the daemon\n" << fileText(paths.log);
        screenshot("onboarding-privacy.png");

        clickAt(window, kDomainFieldX, kDomainFieldY);
        output("xdotool type --delay 40 ledger.example");
        output("xdotool key Return");
        EXPECT_TRUE(eventually([&] { return skipsDomain(paths.socket, "ledger.example"); }, std::chrono::seconds(20)))
            << "the skipped website did not reach the daemon";
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the list's redraw
        screenshot("onboarding-privacy-saved.png");

        clickAt(window, kContinueX, kContinueY);
        ASSERT_TRUE(reaches(paths, "command-line client stage")) << fileText(paths.log);
        screenshot("onboarding-cli.png");
        clickAt(window, kContinueX, kContinueY);
        ASSERT_TRUE(reaches(paths, "models stage")) << fileText(paths.log);
        screenshot("onboarding-models.png");
        // The window has been active all along, and the daemon runs: still nothing is recorded.
        EXPECT_FALSE(isRecording(paths.socket)) << "the recording started before onboarding ended";

        output("xdotool key Escape");
        EXPECT_TRUE(eventually([&] { return isRecording(paths.socket); }, std::chrono::seconds(60)))
            << "finishing onboarding did not start the recording\n" << fileText(paths.log);
        EXPECT_TRUE(eventually([&] { return onboardingWindow().empty(); }, std::chrono::seconds(5)));
        EXPECT_EQ(first.quit(), 0);
    }
    EXPECT_NE(fileText(root.path() / "config/Vantorel/Vantorel.conf").find("dev.vantorel.onboarding.completed.v1=true"),
              std::string::npos);
    {
        RunningApplication returning;
        ASSERT_TRUE(eventually([&] { return isRecording(paths.socket); }, std::chrono::seconds(60)))
            << fileText(paths.log);
        EXPECT_TRUE(onboardingWindow().empty()) << "onboarding came back after it was finished";
        EXPECT_TRUE(skipsDomain(paths.socket, "ledger.example"));
        EXPECT_EQ(returning.quit(), 0);
    }
    {
        RunningApplication replaying({"--onboarding"});
        EXPECT_TRUE(eventually([&] { return !onboardingWindow().empty(); }, std::chrono::seconds(60)))
            << "--onboarding did not show the window\n" << fileText(paths.log);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        screenshot("onboarding-again.png");
        EXPECT_FALSE(isRecording(paths.socket));
        output("xdotool key Escape");
        EXPECT_TRUE(eventually([&] { return isRecording(paths.socket); }, std::chrono::seconds(60)));
        EXPECT_EQ(replaying.quit(), 0);
    }
    EXPECT_EQ(occurrences(fileText(paths.log), "onboarding: shown"), 2u) << fileText(paths.log);
}

}  // namespace
}  // namespace vantorel::app
