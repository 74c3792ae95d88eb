#include "vantorel/app_onboarding/permission_guide_controller.hpp"

#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickView>
#include <QtTest/QTest>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "vantorel/onboarding/scripted_permission_provider.hpp"
#include "vantorel/test_support/x11_window.hpp"

// The program imports the onboarding plugin once, in onboarding_window_test.cpp: its sources
// compile as one unit, where a second import would define the plugin's instance twice.

namespace vantorel::app_onboarding {
namespace {

// The guide grabs what the screen shows behind it: this program runs on the session's X display
// (set before the test environment makes its application).
[[maybe_unused]] const bool onTheSessionsDisplay = qputenv("QT_QPA_PLATFORM", "xcb");

using onboarding::MicrophoneAuthorization;
using onboarding::RequiredPermission;
using onboarding::ScriptedPermissionProvider;
using onboarding::SystemPermissionCoordinator;

class PermissionGuideControllerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QSettings defaults{dir.filePath("Vantorel.conf"), QSettings::IniFormat};
    ScriptedPermissionProvider provider;
    int overlayHides = 0;
    PermissionGuideController guide;

    void SetUp() override {
        guide.setHost({.provider = &provider, .hideOverlay = [this] { ++overlayHides; }});
    }
    QString cardTitle() const {
        return guide.window()
            ->rootObject()
            ->property("guide")
            .value<onboarding::PermissionSettingsGuideContent>()
            .title;
    }
};

TEST_F(PermissionGuideControllerTest, TheCardComesUpInTheTopRightCornerAndHidesOnceGranted) {
    guide.showAfterOpeningSettings(RequiredPermission::Accessibility);
    EXPECT_FALSE(guide.isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return guide.isVisible(); }, 3000));
    EXPECT_EQ(cardTitle(), "Add Vantorel to Accessibility");
    const auto area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(guide.window()->geometry(), QRect(area.right() + 1 - 392 - 28, area.top() + 28, 392, 214));
    EXPECT_TRUE(guide.window()->flags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(guide.isPolling());

    provider.accessibility = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !guide.isVisible(); }, 3000));
    EXPECT_FALSE(guide.isPolling());
}

TEST_F(PermissionGuideControllerTest, TheCardIsCutToItsOutlineAndFrostedWithTheScreenBehindIt) {
    const test_support::WindowProcess behind(0, 0, 1280, 800, 0x2060c0, "vantorel-behind");
    guide.show(RequiredPermission::Accessibility);
    auto* card = guide.window()->rootObject();
    EXPECT_FALSE(guide.window()->mask().contains(QPoint(1, 1)));
    EXPECT_TRUE(guide.window()->mask().contains(QPoint(196, 107)));
    const auto blurred = card->property("blurredBehind").value<QImage>();
    ASSERT_EQ(blurred.size(), QSize(392, 214));
    EXPECT_EQ(QColor(blurred.pixel(196, 107)), QColor(0x2060c0));
    // Shown again in the same place while up, the card keeps what was behind it, not itself.
    guide.show(RequiredPermission::Microphone);
    EXPECT_EQ(card->property("blurredBehind").value<QImage>(), blurred);
    guide.hide();
}

TEST_F(PermissionGuideControllerTest, DismissingStopsThePollAndAnotherPermissionReplacesTheCard) {
    guide.show(RequiredPermission::ScreenRecording);
    EXPECT_EQ(cardTitle(), "Add Vantorel to Screen & System Audio");
    guide.show(RequiredPermission::Microphone);
    EXPECT_EQ(cardTitle(), "Turn on Vantorel for Microphone");
    QMetaObject::invokeMethod(guide.window()->rootObject(), "dismiss");
    EXPECT_FALSE(guide.isVisible());
    EXPECT_FALSE(guide.isPolling());
    EXPECT_EQ(guide.window()->opacity(), 1.0);
}

TEST_F(PermissionGuideControllerTest, OpenSettingsAsksFirstAndOnlyARefusalLeadsToTheGuide) {
    shell::NotificationBus bus;
    SystemPermissionCoordinator coordinator(
        provider, defaults, [] { return true; }, bus);
    provider.microphone = MicrophoneAuthorization::notDetermined;
    provider.microphoneAnswer = true;
    QCoro::waitFor(guide.openSettingsAfterAsking(coordinator, RequiredPermission::Microphone));
    EXPECT_TRUE(coordinator.microphone());
    EXPECT_EQ(overlayHides, 0);
    EXPECT_TRUE(provider.openedSettings.empty());

    QCoro::waitFor(guide.openSettingsAfterAsking(coordinator, RequiredPermission::ScreenRecording));
    EXPECT_EQ(provider.prompts.screenRecording, 1);
    EXPECT_EQ(overlayHides, 1);
    EXPECT_EQ(provider.openedSettings, std::vector{RequiredPermission::ScreenRecording});
    ASSERT_TRUE(QTest::qWaitFor([&] { return guide.isVisible(); }, 3000));
    guide.hide();
}

}  // namespace
}  // namespace vantorel::app_onboarding
