#include "vantorel/onboarding/system_permission_coordinator.hpp"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "vantorel/onboarding/scripted_permission_provider.hpp"
#include "vantorel/shell/notification_bus.hpp"

namespace vantorel::onboarding {
namespace {

using Mic = MicrophoneAuthorization;

class SystemPermissionCoordinatorTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QSettings defaults{dir.filePath("Vantorel.conf"), QSettings::IniFormat};
    ScriptedPermissionProvider provider;
    bool recordsAudio = true;
    shell::NotificationBus bus;

    std::unique_ptr<SystemPermissionCoordinator> makeCoordinator() {
        return std::make_unique<SystemPermissionCoordinator>(
            provider, defaults, [this] { return recordsAudio; }, bus);
    }
    void launch() {
        auto coordinator = makeCoordinator();
        QCoro::waitFor(coordinator->requestInitialPermissionsOnce());
    }
    QStringList record() const {
        return defaults.value(SystemPermissionCoordinator::automaticRequestKey).toStringList();
    }
};

TEST_F(SystemPermissionCoordinatorTest, FlagsStayFalseUntilTheFirstReadAndFollowTheProvider) {
    provider.screenRecording = true;
    provider.microphone = Mic::authorized;
    provider.accessibility = true;
    auto coordinator = makeCoordinator();
    EXPECT_FALSE(coordinator->screenRecording() || coordinator->microphone() || coordinator->accessibility());
    EXPECT_FALSE(coordinator->allGranted());
    EXPECT_FALSE(coordinator->hasRead()) << "unread flags are unknown, not missing";
    QSignalSpy changed(coordinator.get(), &SystemPermissionCoordinator::changed);
    QCoro::waitFor(coordinator->refreshTask());
    EXPECT_TRUE(coordinator->allGranted());
    EXPECT_TRUE(coordinator->hasRead());
    // One announcement per flag, equal values included.
    EXPECT_EQ(changed.count(), 3);
    QCoro::waitFor(coordinator->refreshTask());
    EXPECT_EQ(changed.count(), 6);
}

TEST_F(SystemPermissionCoordinatorTest, MicrophoneStatusAfterTheAutomaticRequest) {
    struct Case {
        Mic status;
        std::optional<bool> answer;
        bool microphone;
        int prompts;
        bool reserved;
    };
    const Case cases[] = {
        {Mic::authorized, std::nullopt, true, 0, false},  {Mic::denied, std::nullopt, false, 0, false},
        {Mic::restricted, std::nullopt, false, 0, false}, {Mic::notDetermined, true, true, 1, true},
        {Mic::notDetermined, false, false, 1, true},
    };
    for (const auto& c : cases) {
        defaults.clear();
        provider.prompts = {};
        provider.screenRecording = true;
        provider.accessibility = true;
        provider.microphone = c.status;
        provider.microphoneAnswer = c.answer;
        auto coordinator = makeCoordinator();
        QCoro::waitFor(coordinator->requestInitialPermissionsOnce());
        const auto status = static_cast<int>(c.status);
        EXPECT_EQ(coordinator->microphone(), c.microphone) << status;
        EXPECT_EQ(coordinator->allGranted(), c.microphone) << status;
        EXPECT_EQ(provider.prompts.microphone, c.prompts) << status;
        EXPECT_EQ(record().contains("microphone"), c.reserved) << status;
        EXPECT_EQ(provider.prompts.screenRecording + provider.prompts.accessibility, 0) << status;
        EXPECT_FALSE(coordinator->isRequesting());
    }
}

TEST_F(SystemPermissionCoordinatorTest, AudioOffWithScreenAndAccessibilityGrantedAsksForNothing) {
    recordsAudio = false;
    provider.screenRecording = true;
    provider.accessibility = true;
    auto coordinator = makeCoordinator();
    QSignalSpy changed(coordinator.get(), &SystemPermissionCoordinator::changed);
    QCoro::waitFor(coordinator->requestInitialPermissionsOnce());
    EXPECT_TRUE(coordinator->allGranted());
    EXPECT_EQ(provider.prompts.microphone + provider.prompts.screenRecording + provider.prompts.accessibility, 0);
    EXPECT_FALSE(defaults.contains(SystemPermissionCoordinator::automaticRequestKey));
    for (int i = 0; i < changed.count(); ++i) EXPECT_FALSE(coordinator->isRequesting());
}

TEST_F(SystemPermissionCoordinatorTest, AudioOffAndScreenMissingStillAsksForTheMicrophone) {
    recordsAudio = false;
    provider.accessibility = true;
    launch();
    EXPECT_EQ(provider.prompts.screenRecording, 1);
    EXPECT_EQ(provider.prompts.microphone, 1);
    EXPECT_EQ(provider.prompts.accessibility, 0);
    EXPECT_EQ(record(), (QStringList{"microphone", "screenRecording"}));
}

TEST_F(SystemPermissionCoordinatorTest, EachPermissionIsPromptedAutomaticallyOnceAcrossLaunches) {
    launch();
    EXPECT_EQ(provider.prompts.screenRecording, 1);
    EXPECT_EQ(provider.prompts.microphone, 1);
    EXPECT_EQ(provider.prompts.accessibility, 1);
    EXPECT_EQ(record(), (QStringList{"accessibility", "microphone", "screenRecording"}));

    // The user dismissed every prompt; the next launch shows none but still reports the run.
    provider.microphone = Mic::notDetermined;
    auto coordinator = makeCoordinator();
    QList<bool> requesting;
    QObject::connect(coordinator.get(), &SystemPermissionCoordinator::changed,
                     [&] { requesting << coordinator->isRequesting(); });
    QCoro::waitFor(coordinator->requestInitialPermissionsOnce());
    EXPECT_EQ(provider.prompts.screenRecording + provider.prompts.microphone + provider.prompts.accessibility, 3);
    EXPECT_TRUE(requesting.contains(true));
    EXPECT_FALSE(requesting.last());
    EXPECT_FALSE(coordinator->allGranted());
}

TEST_F(SystemPermissionCoordinatorTest, APermissionGrantedAtTheFirstRequestIsPromptedOnceAfterItIsRevoked) {
    provider.screenRecording = true;
    provider.microphone = Mic::authorized;
    provider.accessibilityAnswer = true;
    launch();
    EXPECT_EQ(record(), QStringList{"accessibility"});
    provider.screenRecording = false;
    launch();
    launch();
    EXPECT_EQ(provider.prompts.screenRecording, 1);
    EXPECT_EQ(record(), (QStringList{"accessibility", "screenRecording"}));
}

TEST_F(SystemPermissionCoordinatorTest, ARecordOfAnotherTypeCountsAsEmptyAndIsReplaced) {
    defaults.setValue(SystemPermissionCoordinator::automaticRequestKey, 7);
    provider.microphone = Mic::authorized;
    provider.accessibility = true;
    launch();
    EXPECT_EQ(provider.prompts.screenRecording, 1);
    EXPECT_EQ(record(), QStringList{"screenRecording"});
}

TEST_F(SystemPermissionCoordinatorTest, RequestAgainIgnoresTheRecordAndAsksTheMicrophoneOnlyWhileUndetermined) {
    provider.microphone = Mic::denied;
    launch();
    auto coordinator = makeCoordinator();
    QCoro::waitFor(coordinator->requestAgain(RequiredPermission::Microphone));
    EXPECT_EQ(provider.prompts.microphone, 0);
    EXPECT_FALSE(coordinator->microphone());

    provider.screenRecordingAnswer = true;
    QCoro::waitFor(coordinator->requestAgain(RequiredPermission::ScreenRecording));
    EXPECT_EQ(provider.prompts.screenRecording, 2);
    EXPECT_TRUE(coordinator->screenRecording());

    provider.microphone = Mic::notDetermined;
    provider.microphoneAnswer = true;
    provider.accessibilityAnswer = true;
    QCoro::waitFor(coordinator->requestAgain(RequiredPermission::Microphone));
    QCoro::waitFor(coordinator->requestAgain(RequiredPermission::Accessibility));
    EXPECT_TRUE(coordinator->allGranted());
    EXPECT_EQ(record(), (QStringList{"accessibility", "screenRecording"}));
}

// Two quick clicks on Ask Again: the second, while the first's prompt is open, asks nothing.
TEST_F(SystemPermissionCoordinatorTest, AnAskAgainWhileAnotherRunsAsksNothing) {
    provider.microphone = Mic::notDetermined;
    provider.holdsMicrophoneAnswer = true;
    auto coordinator = makeCoordinator();
    auto first = coordinator->requestAgain(RequiredPermission::Microphone);
    ASSERT_TRUE(provider.isMicrophonePromptOpen());
    EXPECT_FALSE(QCoro::waitFor(coordinator->requestAgain(RequiredPermission::Accessibility)));
    EXPECT_EQ(provider.prompts.accessibility, 0);
    provider.answerMicrophone(true);
    EXPECT_TRUE(QCoro::waitFor(std::move(first)));
    EXPECT_TRUE(coordinator->microphone());
    EXPECT_TRUE(QCoro::waitFor(coordinator->requestAgain(RequiredPermission::Accessibility)));
    EXPECT_EQ(provider.prompts.accessibility, 1) << "once the first ask ended, the next one asks";
}

TEST_F(SystemPermissionCoordinatorTest, TheAudioPreferenceAloneDecidesWhetherTheMicrophoneCounts) {
    provider.screenRecording = true;
    provider.accessibility = true;
    provider.microphone = Mic::denied;
    auto coordinator = makeCoordinator();
    QCoro::waitFor(coordinator->refreshTask());
    EXPECT_FALSE(coordinator->allGranted());
    provider.screenRecording = false;  // not re-read by a preference change
    recordsAudio = false;
    QSignalSpy changed(coordinator.get(), &SystemPermissionCoordinator::changed);
    bus.post(shell::Notification::preferencesDidChange);
    ASSERT_TRUE(changed.wait(1000));
    EXPECT_FALSE(coordinator->recordsAudio());
    EXPECT_TRUE(coordinator->allGranted());
    recordsAudio = true;
    bus.post(shell::Notification::preferencesDidChange);
    ASSERT_TRUE(changed.wait(1000));
    EXPECT_FALSE(coordinator->allGranted());
}

TEST_F(SystemPermissionCoordinatorTest, ASecondRequestWhileTheMicrophonePromptIsOpenReturnsAtOnce) {
    provider.screenRecording = true;
    provider.accessibility = true;
    provider.holdsMicrophoneAnswer = true;
    auto coordinator = makeCoordinator();
    auto first = coordinator->requestInitialPermissionsOnce();
    ASSERT_TRUE(provider.isMicrophonePromptOpen());
    EXPECT_TRUE(coordinator->isRequesting());
    QCoro::waitFor(coordinator->requestInitialPermissionsOnce());
    EXPECT_EQ(provider.prompts.microphone, 1);
    EXPECT_TRUE(coordinator->isRequesting());
    provider.answerMicrophone(true);
    QCoro::waitFor(std::move(first));
    EXPECT_FALSE(coordinator->isRequesting());
    EXPECT_TRUE(coordinator->allGranted());
}

TEST_F(SystemPermissionCoordinatorTest, ACoordinatorGoneWhileThePromptIsOpenIsNotTouched) {
    provider.holdsMicrophoneAnswer = true;
    auto coordinator = makeCoordinator();
    auto running = coordinator->requestInitialPermissionsOnce();
    ASSERT_TRUE(provider.isMicrophonePromptOpen());
    coordinator.reset();
    provider.answerMicrophone(true);
    QCoro::waitFor(std::move(running));
    EXPECT_EQ(provider.prompts.accessibility, 0);
}

TEST(RequiredPermissionTest, RawValuesRoundTripAndOtherTextsGiveNone) {
    for (const auto permission : allRequiredPermissions) {
        EXPECT_EQ(requiredPermissionFromRaw(rawValue(permission)), permission);
    }
    EXPECT_EQ(rawValue(RequiredPermission::ScreenRecording), "screenRecording");
    EXPECT_FALSE(requiredPermissionFromRaw("ScreenRecording"));
    EXPECT_FALSE(requiredPermissionFromRaw(""));
}

}  // namespace
}  // namespace vantorel::onboarding

namespace vantorel::onboarding {
namespace {

TEST(PermissionPanelContentTest, TheMicrophoneRowFollowsTheAudioChoiceAndItsGrant) {
    using P = RequiredPermission;
    struct Case {
        bool microphone;
        bool recordsAudio;
        QString title;
        std::vector<P> rows;
    };
    const Case cases[] = {
        {false, false, "Two local permissions are required", {P::ScreenRecording, P::Accessibility}},
        {true, false, "Two local permissions are required", {P::ScreenRecording, P::Microphone, P::Accessibility}},
        {false, true, "Three local permissions are required", {P::ScreenRecording, P::Microphone, P::Accessibility}},
        {true, true, "Three local permissions are required", {P::ScreenRecording, P::Microphone, P::Accessibility}},
    };
    for (const auto& c : cases) {
        const auto content = permissionPanelContent(true, c.microphone, false, c.recordsAudio);
        EXPECT_EQ(content.title, c.title);
        std::vector<P> rows;
        for (const auto& row : content.rows) rows.push_back(row.permission);
        EXPECT_EQ(rows, c.rows) << c.microphone << c.recordsAudio;
        EXPECT_TRUE(content.rows.front().granted);
        EXPECT_FALSE(content.rows.back().granted);
    }
    EXPECT_EQ(permissionPanelContent(false, false, false, false).explanation,
              "Audio recording is off, so the microphone is optional. Screen and Accessibility are still required.");
}

}  // namespace
}  // namespace vantorel::onboarding
