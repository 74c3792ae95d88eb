#include "vantorel/app_onboarding/linux_permission_provider.hpp"

#include <QtCore/QProcess>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace vantorel::app_onboarding {
namespace {

using onboarding::MicrophoneAuthorization;

TEST(LinuxPermissionProviderTest, TheSessionsDisplayGrantsTheScreenAndAMissingDisplayDoesNot) {
    auto& provider = LinuxPermissionProvider::shared();
    EXPECT_TRUE(QCoro::waitFor(provider.screenRecordingGranted()));
    EXPECT_FALSE(canReadRootWindow(":4711"));
}

TEST(LinuxPermissionProviderTest, TheSoundServersInputsDecideTheMicrophone) {
    EXPECT_EQ(QCoro::waitFor(LinuxPermissionProvider::shared().microphoneAuthorization()),
              MicrophoneAuthorization::authorized);
    EXPECT_EQ(soundServerInputState(std::string("unix:/nonexistent/pulse/native")),
              MicrophoneAuthorization::restricted);
}

TEST(LinuxPermissionProviderTest, AskingForAccessibilityTurnsTheBusOn) {
    auto& provider = LinuxPermissionProvider::shared();
    QCoro::waitFor(provider.requestAccessibility());
    EXPECT_TRUE(QCoro::waitFor(provider.accessibilityTrusted()));
}

}  // namespace
}  // namespace vantorel::app_onboarding
