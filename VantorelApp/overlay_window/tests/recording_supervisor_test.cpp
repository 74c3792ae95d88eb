// The recording supervisor against the in-test daemon: the bootstrap's order and its wait for
// onboarding, what the tray is told and the asking again for permissions, the keep-alive's
// failure report and its back-off, the recording poll, re-activation and resume.
#include "root_view_fixture.hpp"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <functional>

#include <qcoro/qcorotask.h>

#include "vantorel/recall_testing/manual_clock.hpp"

namespace vantorel::app_overlay {
namespace {

using recall_testing::holdsThroughout;
using root_view_testing::eventually;
using root_view_testing::RootViewFixture;

using RecordingSupervisorTest = RootViewFixture;

TEST_F(RecordingSupervisorTest, BootstrapClearsTheLaunchPauseWaitsForOnboardingThenRecordsAndLoads) {
    auto bootstrap = recording_.bootstrap();
    ASSERT_TRUE(eventually([&] { return count("capture_set_paused:launch") == 1; }));
    EXPECT_TRUE(holdsThroughout([&] { return count("record_start") == 0; }, std::chrono::milliseconds(300)))
        << "nothing records before onboarding ends";
    EXPECT_EQ(store_.momentCount(), 0);

    finishOnboarding();
    QCoro::waitFor(std::move(bootstrap));
    const auto types = requests();
    const auto at = [&](const std::string& type) {
        return std::find(types.begin(), types.end(), type) - types.begin();
    };
    EXPECT_LT(at("capture_set_paused:launch"), at("record_start"));
    EXPECT_LT(at("record_start"), at("timeline_list:lean")) << "the store never asks for every moment's text";
    EXPECT_EQ(store_.momentCount(), 3);
    EXPECT_TRUE(control_.isRecording());
}

// The overlay shown while the daemon starts holds its own pause: the bootstrap leaves it.
TEST_F(RecordingSupervisorTest, BootstrapKeepsThePauseOfAnOverlayShownMeanwhile) {
    finishOnboarding();
    overlayVisibility_.set(true);
    QCoro::waitFor(recording_.bootstrap());
    overlayVisibility_.set(false);
    EXPECT_EQ(count("capture_set_paused:launch"), 0u);
    EXPECT_EQ(store_.momentCount(), 3) << "the rest of the bootstrap runs";
}

TEST_F(RecordingSupervisorTest, BootstrapWithoutEveryPermissionPromptsOnceLoadsButDoesNotRecord) {
    finishOnboarding();
    permissionSource_.accessibility = false;
    QCoro::waitFor(recording_.bootstrap());
    EXPECT_EQ(count("record_start"), 0u);
    EXPECT_EQ(store_.momentCount(), 3) << "the timeline is there to look at all the same";
    EXPECT_EQ(permissionSource_.prompts.accessibility, 1);

    QCoro::waitFor(recording_.bootstrap());
    EXPECT_EQ(permissionSource_.prompts.accessibility, 1) << "the automatic prompt is spent once";
    EXPECT_EQ(count("record_start"), 0u);
}

// With the desktop's accessibility off, the tray says that this keeps recording off rather than
// that it is paused, and offers to ask again; an ask that is allowed starts the recording.
TEST_F(RecordingSupervisorTest, WithoutAccessibilityTheTraySaysWhyAndAskingAgainRecordsOnceAllowed) {
    finishOnboarding();
    permissionSource_.accessibility = false;
    install();
    ASSERT_TRUE(eventually([&] { return permissionSource_.prompts.accessibility == 1 && store_.momentCount() == 3; }));
    EXPECT_TRUE(eventually([&] {
        return trayProblem_ == QStringLiteral("recording is off because the desktop's accessibility is off");
    })) << trayProblem_.toStdString();
    EXPECT_EQ(trayAskAgain_, QStringLiteral("Ask Again for Accessibility"));
    EXPECT_EQ(count("record_start"), 0u);

    permissionSource_.accessibilityAnswer = true;
    QCoro::waitFor(recording_.askForMissingPermissions());
    EXPECT_EQ(permissionSource_.prompts.accessibility, 2);
    EXPECT_EQ(count("record_start"), 1u);
    EXPECT_TRUE(eventually([&] { return trayAskAgain_.isEmpty() && trayProblem_.isEmpty(); }))
        << trayProblem_.toStdString();
}

// A dismissed unlock prompt leaves the daemon unstarted: the overlay shows at once, with the
// failure card that says the vault is locked.
TEST_F(RecordingSupervisorTest, ADismissedUnlockPromptShowsTheOverlay) {
    finishOnboarding();
    install();
    ASSERT_TRUE(eventually([&] { return store_.momentCount() == 3; }));
    EXPECT_EQ(std::count(around_.begin(), around_.end(), "show"), 0);
    Q_EMIT supervisor_.unlockDismissed();
    EXPECT_EQ(std::count(around_.begin(), around_.end(), "show"), 1);
}

TEST_F(RecordingSupervisorTest, AnAnsweringDaemonIsLeftAloneByTheKeepAlive) {
    QCoro::waitFor(recording_.keepDaemonAliveOnce());
    EXPECT_EQ(requests(), std::vector<std::string>{"status"}) << "only a started daemon needs recording again";
    EXPECT_FALSE(root_.showsFailureBanner());
}

// A daemon that hangs (it accepts but does not answer) is reported once the supervisor's status
// request has waited out its deadline; once it answers again, the keep-alive takes it up as a
// started one: the failure goes and the status and the moments come back.
TEST_F(RecordingSupervisorTest, ADaemonThatAnswersAgainAfterHangingIsTakenUpAgain) {
    finishOnboarding();
    script_.setSilent(true);
    auto hung = recording_.keepDaemonAliveOnce();
    ASSERT_TRUE(eventually([&] { return store_.failed(); }, std::chrono::seconds(20)));
    EXPECT_NE(store_.message().indexOf("accepts connections but did not answer status"), -1)
        << store_.message().toStdString();
    EXPECT_FALSE(control_.status());
    script_.setSilent(false);
    QCoro::waitFor(std::move(hung));

    QCoro::waitFor(recording_.keepDaemonAliveOnce());
    EXPECT_FALSE(store_.failed()) << store_.message().toStdString();
    EXPECT_EQ(store_.momentCount(), 3);
    ASSERT_TRUE(control_.status());
    EXPECT_TRUE(control_.isRecording());
}

// No daemon answers and the bundle holds none to start.
class RecordingSupervisorWithoutDaemonTest : public RootViewFixture {
protected:
    RecordingSupervisorWithoutDaemonTest() : RootViewFixture(false) {}
};

// The start's own error stays what is shown: the status refresh after it can only fail to
// connect, and must not put "Could not reach vantoreld" in its place.
TEST_F(RecordingSupervisorWithoutDaemonTest, TheKeepAliveReportsADaemonThatCannotStartWithTheStartsOwnError) {
    QCoro::waitFor(recording_.keepDaemonAliveOnce());
    EXPECT_TRUE(store_.failed());
    EXPECT_EQ(store_.message(), QStringLiteral("Vantorel helper is missing: vantoreld"));
    EXPECT_FALSE(control_.message().isEmpty()) << "the status refresh failed too";
    EXPECT_EQ(root_.failureBannerMessage(), store_.message());
    EXPECT_FALSE(root_.showsFailureBanner()) << "with nothing recorded the failure card says it";
}

// A daemon that cannot start (a keyring left locked) is offered to be tried again from the tray,
// as from the failure card: the row starts it again at once.
TEST_F(RecordingSupervisorWithoutDaemonTest, TheTrayOffersToTryAgainADaemonThatCannotStart) {
    install();
    ASSERT_TRUE(eventually([&] { return trayAskAgain_ == QStringLiteral("Try Again"); }))
        << trayAskAgain_.toStdString();
    EXPECT_EQ(trayProblem_.toStdString(), "Vantorel helper is missing: vantoreld");
    QSignalSpy failures(&store_, &overlay::RecallStore::loadStateChanged);
    QCoro::waitFor(recording_.askAgain());
    EXPECT_GE(failures.count(), 1) << "Try Again did not start the daemon again";
}

// A start that keeps failing is not retried every second: after each failed pass the keep-alive
// waits longer than after the one before, and only once the pause is over does it try again. A
// start that becomes possible (the keyring was unlocked) is tried at once, in the pause. The tray
// says the start's error meanwhile, not that the user paused.
TEST_F(RecordingSupervisorWithoutDaemonTest, TheKeepAliveBacksOffFromADaemonThatCannotStart) {
    recall_testing::ManualClock clock;
    keepAliveSleeper_ = clock.sleeper();
    install();
    ASSERT_TRUE(eventually([&] { return clock.pending == 1; })) << "the first pass failed and paused";
    EXPECT_GE(clock.requested.front(), std::chrono::seconds(2)) << "a failed start is not tried again in a second";
    for (std::size_t pass = 1; pass <= 2; ++pass) {
        clock.advance();
        ASSERT_TRUE(eventually([&] { return clock.pending == 1; })) << "pass " << pass;
        ASSERT_EQ(clock.requested.size(), pass + 1) << "one pause after each pass";
        EXPECT_GT(clock.requested[pass], clock.requested[pass - 1]) << "pass " << pass;
    }
    EXPECT_EQ(trayProblem_.toStdString(), "Vantorel helper is missing: vantoreld");
    EXPECT_EQ(recordingMarks_.back(), app::CaptureSession::none);

    QSignalSpy failures(&store_, &overlay::RecallStore::loadStateChanged);
    Q_EMIT supervisor_.startBecamePossible();
    EXPECT_TRUE(eventually([&] { return !failures.isEmpty(); })) << "a possible start waited out the pause";
    EXPECT_EQ(clock.requested.size(), 3u);
}

TEST_F(RecordingSupervisorTest, TheRecordingPollFollowsAWaitingDaemonUntilItRecords) {
    finishOnboarding();
    script_.setStateAfterStart("waiting");
    install();
    ASSERT_TRUE(eventually([&] { return control_.isWaitingToRecord() && store_.momentCount() == 3; }));
    // A session waiting for its first still runs: the tray says it waits, as the status does.
    using enum app::CaptureSession;
    EXPECT_EQ(recordingMarks_, (std::vector{none, waiting}));
    const auto before = requests().size();
    script_.setState("recording");
    ASSERT_TRUE(eventually([&] { return control_.isRecording(); }, std::chrono::seconds(5)))
        << "the waiting state is polled every second";
    EXPECT_EQ(recordingMarks_, (std::vector{none, waiting, recording}));
    ASSERT_TRUE(eventually([&] { return contains(requestsSince(before), "timeline_since:lean"); }))
        << "a recording daemon's new moments are fetched";
    EXPECT_TRUE(holdsThroughout([&] { return count("record_start") == 1; }, std::chrono::milliseconds(1'500)))
        << "the keep-alive passes leave a running recording alone";
}

// A session that runs but records nothing for now still records its audio: the tray offers to
// pause it, and the status is followed until the session records again.
TEST_F(RecordingSupervisorTest, ASessionThatRecordsNothingCanBePausedAndIsFollowedUntilItRecords) {
    finishOnboarding();
    install();
    ASSERT_TRUE(eventually([&] { return control_.isRecording() && store_.momentCount() == 3; }));
    const std::string why = "recording takes no stills: the last 3 failed: the screen could not be read";
    script_.failSession(why);
    ASSERT_TRUE(eventually([&] { return root_.showsFailureBanner(); }, std::chrono::seconds(10)));
    EXPECT_EQ(root_.failureBannerMessage().toStdString(), why);
    EXPECT_EQ(recordingMarks_.back(), app::CaptureSession::recording) << "the tray offers to pause the running session";
    EXPECT_EQ(trayProblem_.toStdString(), why) << "and says it records nothing for now";

    script_.setState("recording");
    ASSERT_TRUE(eventually([&] { return control_.isRecording(); }, std::chrono::seconds(10)))
        << "the running session's poll finds it recording again";
    EXPECT_FALSE(root_.showsFailureBanner());
    EXPECT_TRUE(trayProblem_.isEmpty());
}

TEST_F(RecordingSupervisorTest, ReactivationAndResumeRecordUnlessTheSystemIsLocked) {
    finishOnboarding();
    struct Case {
        const char* what;
        bool locked;
        std::function<QCoro::Task<>()> run;
        std::size_t starts;
    };
    const Case cases[] = {
        {"re-activation", false, [this] { return recording_.reactivate(); }, 1},
        {"re-activation while locked", true, [this] { return recording_.reactivate(); }, 0},
        {"resume", false, [this] { return recording_.resume(); }, 1},
        {"resume while locked", true, [this] { return recording_.resume(); }, 0},
    };
    for (const auto& c : cases) {
        script_.setState("idle");
        supervisor_.isSuspendedForSystemLock = c.locked;
        const auto before = requests().size();
        QCoro::waitFor(c.run());
        const auto sent = requestsSince(before);
        EXPECT_EQ(static_cast<std::size_t>(std::count(sent.begin(), sent.end(), "record_start")), c.starts) << c.what;
        EXPECT_EQ(store_.momentCount(), 3) << c.what;
    }
}

TEST_F(RecordingSupervisorTest, NeitherReactivationNorResumeRecordsWhileOnboardingIsUp) {
    script_.setState("idle");
    QCoro::waitFor(recording_.reactivate());
    QCoro::waitFor(recording_.resume());
    EXPECT_EQ(count("record_start"), 0u) << "the user has not chosen what to skip yet";
}

}  // namespace
}  // namespace vantorel::app_overlay
