#include "vantorel/app_onboarding/linux_permission_provider.hpp"
#include "vantorel/app_onboarding/accessibility_prompt.hpp"

#include <QtCore/QProcess>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "vantorel/chrome/keyboard_watch.hpp"

namespace vantorel::app_onboarding {
namespace {

using onboarding::MicrophoneAuthorization;

TEST(LinuxPermissionProviderTest, TheSessionsDisplayGrantsTheScreenAndAMissingDisplayDoesNot) {
    const chrome::KeyboardWatch keyboard;
    AccessibilityPrompt question(keyboard);
    LinuxPermissionProvider provider(common::Environment(), [&question] { return question.ask(); });
    EXPECT_TRUE(QCoro::waitFor(provider.screenRecordingGranted()));
    EXPECT_FALSE(canReadRootWindow(":4711"));
}

TEST(LinuxPermissionProviderTest, TheSoundServersInputsDecideTheMicrophone) {
    const chrome::KeyboardWatch keyboard;
    AccessibilityPrompt question(keyboard);
    LinuxPermissionProvider provider(common::Environment(), [&question] { return question.ask(); });
    EXPECT_EQ(QCoro::waitFor(provider.microphoneAuthorization()), MicrophoneAuthorization::authorized);
    EXPECT_EQ(soundServerInputState(std::string("unix:/nonexistent/pulse/native")),
              MicrophoneAuthorization::restricted);
}

// The switch is the whole session's: asking for it turns the bus on only when the user allows
// it, and "Not now" leaves it as it was.
TEST(LinuxPermissionProviderTest, AskingForAccessibilityTurnsTheBusOnOnlyWhenAllowed) {
    auto setEnabled = [](bool on) {
        QProcess busctl;
        busctl.start("busctl", {"--user", "set-property", "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status",
                                "IsEnabled", "b", on ? "true" : "false"});
        ASSERT_TRUE(busctl.waitForFinished(10000));
        ASSERT_EQ(busctl.exitCode(), 0);
    };
    for (const bool allowed : {false, true}) {
        setEnabled(false);
        int asked = 0;
        LinuxPermissionProvider provider(common::Environment(), [&asked, allowed]() -> QCoro::Task<bool> {
            ++asked;
            co_return allowed;
        });
        ASSERT_FALSE(QCoro::waitFor(provider.accessibilityTrusted()));
        QCoro::waitFor(provider.requestAccessibility());
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(QCoro::waitFor(provider.accessibilityTrusted()), allowed) << "allowed: " << allowed;
    }
}

}  // namespace
}  // namespace vantorel::app_onboarding
