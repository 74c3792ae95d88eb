// The root view's decisions on their own, against an in-test daemon on the real wire that answers
// from a scripted recording state and records every request: the bootstrap's order and its wait
// for onboarding, the keep-alive's failure report, the recording poll, re-activation, suspend and
// resume, and where the hosted views' actions go. Then the root view itself in a window: where the
// keyboard goes when a layer over it closes, and the header beside the query bar.
#include "vantorel/app_overlay/vantorel_root_view_controller.hpp"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QWheelEvent>
#include <QtQml/QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickView>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <set>

#include <qcoro/qcorotask.h>

#include "support/fake_daemon.hpp"
#include "vantorel/app/daemon_supervisor.hpp"
#include "vantorel/app/focus_ring.hpp"
#include "vantorel/app_onboarding/onboarding_controller.hpp"
#include "vantorel/chat/vantorel_chat_model.hpp"
#include "vantorel/onboarding/scripted_permission_provider.hpp"
#include "vantorel/onboarding/system_permission_coordinator.hpp"
#include "vantorel/overlay/user_recording_pause.hpp"
#include "vantorel/recall/artifact_audio_player.hpp"
#include "vantorel/recall/recall_view_controller.hpp"
#include "vantorel/recall_testing/contrast_ratio.hpp"
#include "vantorel/recall_testing/eventually.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/shell/hang_watchdog.hpp"
#include "vantorel/shell/notification_bus.hpp"
#include "vantorel/test_support/temp_dir.hpp"

Q_IMPORT_QML_PLUGIN(Vantorel_AppOverlayPlugin)
Q_IMPORT_QML_PLUGIN(Vantorel_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Vantorel_ChromePlugin)
Q_IMPORT_QML_PLUGIN(Vantorel_OnboardingPlugin)
Q_IMPORT_QML_PLUGIN(Vantorel_OverlayPlugin)
Q_IMPORT_QML_PLUGIN(Vantorel_RecallPlugin)
Q_IMPORT_QML_PLUGIN(Vantorel_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Vantorel_SummariesPlugin)
Q_IMPORT_QML_PLUGIN(Vantorel_TimelinePlugin)

namespace vantorel::app_overlay {
namespace {

using nlohmann::json;
using recall_client::testing::FakeDaemon;
using recall_client::testing::success_line;
using recall_client::testing::write_bytes;

constexpr auto kBuild = "root-view-test";
// Far wider than the 320 points a title may take.
constexpr auto kLongTitle =
    "Quarterly ledger review — reconciliation of every open invoice, with the notes of the team, final draft";

using recall_testing::eventually;

// The daemon's side: a recording state that record_start and record_stop move, three moments and
// one search hit (none for "zebrafish"; m3 and m1 for "receipt"; a fourth moment, recorded once the
// test says so, for "later").
class ScriptedDaemon {
public:
    // The moment is left out of every listing from now on.
    void deleteMoment(std::string id) {
        std::lock_guard lock(mutex_);
        deleted_.insert(std::move(id));
    }
    // The listings hold m4 from now on.
    void recordFourthMoment() {
        std::lock_guard lock(mutex_);
        moments_ = 4;
    }
    void setState(std::string state) {
        std::lock_guard lock(mutex_);
        state_ = std::move(state);
        sessionRecordsNothing_ = false;
    }
    // The recording a failing capture helper ended: "failed", and why, until the next start.
    void failRecording(std::string why) {
        std::lock_guard lock(mutex_);
        state_ = "failed";
        lastError_ = std::move(why);
    }
    // A session that runs but records nothing (its disk short of space, its stills failing):
    // "failed", why, and its id, until a state is set.
    void failSession(std::string why) {
        std::lock_guard lock(mutex_);
        state_ = "failed";
        lastError_ = std::move(why);
        sessionRecordsNothing_ = true;
    }
    // The state a record_start leaves.
    void setStateAfterStart(std::string state) {
        std::lock_guard lock(mutex_);
        stateAfterStart_ = std::move(state);
    }

    // While silent, every request is held unanswered (the connection stays open) until the
    // silence ends.
    void setSilent(bool silent) {
        {
            std::lock_guard lock(mutex_);
            silent_ = silent;
        }
        silenceChanged_.notify_all();
    }

    // While held, a listing of the moments before a given one waits, and every request after it.
    void holdOlderListings(bool held) {
        {
            std::lock_guard lock(mutex_);
            olderListingsHeld_ = held;
        }
        silenceChanged_.notify_all();
    }

    void answer(int fd, const std::string& line) {
        // A connection that sends nothing is a probe of the socket.
        if (line.empty()) return;
        const auto request = json::parse(line);
        const auto type = request.value("type", "");
        std::unique_lock lock(mutex_);
        silenceChanged_.wait(lock, [&] { return !silent_ && !(olderListingsHeld_ && request.contains("before_ms")); });
        if (type == "status") {
            json status{{"daemon_version", "0.1.0"},
                        {"protocol_version", 12},
                        {"schema_version", 18},
                        {"recording_state", state_},
                        {"host_build", kBuild}};
            if (!lastError_.empty()) status["last_error"] = lastError_;
            if (sessionRecordsNothing_) status["active_session_id"] = "s1";
            write_bytes(fd, success_line(status));
        } else if (type == "record_start") {
            state_ = stateAfterStart_;
            lastError_.clear();
            write_bytes(fd, success_line({{"session_id", "s1"}}));
        } else if (type == "record_stop") {
            state_ = "idle";
            write_bytes(fd, success_line(json::object()));
        } else if (type == "capture_set_paused") {
            write_bytes(fd, success_line({{"capture_paused", request.value("paused", false)}}));
        } else if (type == "sessions_list" || type == "timeline_since" || type == "chat_list") {
            write_bytes(fd, success_line(json::array()));
        } else if (type == "timeline_list") {
            // The newest `limit` moments, of those before `before_ms` when it is given (no two
            // moments share a time here).
            const auto beforeMs = request.value("before_ms", std::numeric_limits<std::int64_t>::max());
            json moments = json::array();
            for (int i = 1; i <= moments_; ++i) {
                if (deleted_.contains("m" + std::to_string(i)) || 1'000 * i >= beforeMs) continue;
                moments.push_back({{"id", "m" + std::to_string(i)},
                                   {"session_id", "s1"},
                                   {"captured_at_ms", 1'000 * i},
                                   {"application_name", "Text Editor"},
                                   {"window_title", kLongTitle}});
            }
            const auto limit = request.value("limit", std::numeric_limits<std::size_t>::max());
            if (moments.size() > limit)
                moments.erase(moments.begin(), moments.end() - static_cast<std::ptrdiff_t>(limit));
            write_bytes(fd, success_line(moments));
        } else if (type == "search" && request.value("query", "") == "zebrafish") {
            write_bytes(fd, success_line(json::array()));
        } else if (type == "search" && request.value("query", "") == "ledger") {
            json hits = json::array();
            for (int i = 0; i < 60; ++i) {
                hits.push_back({{"moment_id", "m" + std::to_string(1 + i % 3)},
                                {"session_id", "s1"},
                                {"captured_at_ms", 1'000 * (1 + i % 3)},
                                {"source", "ocr"},
                                {"text", "ledger"},
                                {"score", 1.0}});
            }
            write_bytes(fd, success_line(hits));
        } else if (type == "search" && request.value("query", "") == "receipt") {
            json hits = json::array();
            for (const int i : {3, 1}) {
                hits.push_back({{"moment_id", "m" + std::to_string(i)},
                                {"session_id", "s1"},
                                {"captured_at_ms", 1'000 * i},
                                {"source", "ocr"},
                                {"text", "receipt"},
                                {"score", 1.0}});
            }
            write_bytes(fd, success_line(hits));
        } else if (type == "search" && request.value("query", "") == "later") {
            write_bytes(fd, success_line(json::array({{{"moment_id", "m4"},
                                                       {"session_id", "s1"},
                                                       {"captured_at_ms", 4'000},
                                                       {"source", "ocr"},
                                                       {"text", "later"},
                                                       {"score", 1.0}}})));
        } else if (type == "search") {
            write_bytes(fd, success_line(json::array({{{"moment_id", "m2"},
                                                       {"session_id", "s1"},
                                                       {"captured_at_ms", 2'000},
                                                       {"source", "ocr"},
                                                       {"text", "invoice"},
                                                       {"score", 1.0}}})));
        } else {
            write_bytes(fd, json{{"protocol_version", 12}, {"ok", false}, {"error", "not served here"}}.dump() + "\n");
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable silenceChanged_;
    bool silent_ = false;
    bool olderListingsHeld_ = false;
    std::string state_ = "idle";
    std::string stateAfterStart_ = "recording";
    std::string lastError_;
    bool sessionRecordsNothing_ = false;
    int moments_ = 3;
    std::set<std::string> deleted_;
};

app::SupervisorConfiguration supervising(const std::string& socketPath, const std::filesystem::path& emptyBundle) {
    return {.paths = {.socketPath = socketPath,
                      .defaultDataDirectory = emptyBundle / "data",
                      .defaultModelDirectory = emptyBundle / "models"},
            .bundleFolder = emptyBundle,
            .hostBuild = kBuild,
            .readinessAttempts = 1};
}

class VantorelRootViewControllerTest : public ::testing::Test {
protected:
    // Without the daemon, the socket path names nothing that listens.
    explicit VantorelRootViewControllerTest(bool withDaemon = true, overlay::TimelinePaging paging = {})
        : socketPath_(withDaemon ? fake_.path() : (scratch_.path() / "run" / "vantorel.sock").string()),
          store_(client_, paging) {
        permissionSource_.screenRecording = true;
        permissionSource_.accessibility = true;
    }

    void finishOnboarding() { onboarding_.finish(); }
    // Onboarding done, and the root view installed over the fake daemon's three moments with a
    // recall screen of the test's.
    void installWithScreen(recall::RecallViewController& screen) {
        finishOnboarding();
        root_.install();
        ASSERT_TRUE(eventually([&] { return store_.momentCount() == 3; }));
        screen.setStore(&store_);
        screen.setControlModel(&control_);
        root_.setRecallScreen(&screen);
    }
    // A summary slot whose anchor is the first of the three moments.
    static recall_client::DaySlotSummary slotOfTheFirstMoment() {
        recall_client::DaySlotSummary slot;
        slot.slotStartMs = 1'000;
        slot.anchorMomentId = "m1";
        return slot;
    }

    // The request types received so far, in order, with the pause reason after a pause request
    // and ":lean" after a listing that leaves the moments' text out.
    std::vector<std::string> requests() const {
        std::vector<std::string> types;
        for (const auto& line : fake_.requests()) {
            if (line.empty()) continue;
            const auto request = json::parse(line);
            auto type = request.value("type", "");
            if (type == "capture_set_paused") type += ":" + request.value("reason", "");
            if (request.value("without_text", false)) type += ":lean";
            types.push_back(std::move(type));
        }
        return types;
    }
    std::size_t count(const std::string& type) const {
        const auto types = requests();
        return static_cast<std::size_t>(std::count(types.begin(), types.end(), type));
    }
    // The requests from the index `from` on.
    std::vector<std::string> requestsSince(std::size_t from) const {
        auto types = requests();
        return {types.begin() + static_cast<std::ptrdiff_t>(std::min(from, types.size())), types.end()};
    }
    static bool contains(const std::vector<std::string>& types, const std::string& type) {
        return std::find(types.begin(), types.end(), type) != types.end();
    }

    ScriptedDaemon script_;
    FakeDaemon fake_{[this](int fd, const std::string& line) { script_.answer(fd, line); }};
    test_support::TempDir scratch_;
    std::string socketPath_;
    test_support::TempDir bundle_;
    QTemporaryDir settingsDir_;
    QSettings defaults_{settingsDir_.filePath("Vantorel.conf"), QSettings::IniFormat};
    overlay::UserRecordingPause userPause_{defaults_, QStringLiteral("dev.vantorel.recording.user-paused.test")};
    std::shared_ptr<recall_client::UnixSocketDaemonClient> client_ =
        std::make_shared<recall_client::UnixSocketDaemonClient>(socketPath_);
    app::DaemonSupervisor supervisor_{supervising(socketPath_, bundle_.path())};
    overlay::RecallStore store_{client_};
    overlay::VantorelControlModel control_{client_, userPause_};
    overlay::RecallImageRepository images_{client_};
    chat::VantorelChatModel chat_{client_};
    recall::ArtifactAudioPlayer audio_{images_};
    onboarding::ScriptedPermissionProvider permissionSource_;
    onboarding::SystemPermissionCoordinator permissions_{permissionSource_, defaults_, [] { return false; }};
    app_onboarding::OnboardingController onboarding_{defaults_, {}};
    std::vector<std::string> around_;
    std::vector<bool> recordingMarks_;
    // What the tray was told keeps it from recording, the last told.
    QString trayProblem_;
    // The tray's row that asks again for missing permissions, the last told.
    QString trayAskAgain_;
    VantorelRootViewController root_{RootViewParts{
        .supervisor = supervisor_,
        .store = store_,
        .control = control_,
        .images = images_,
        .chat = chat_,
        .audio = audio_,
        .permissions = permissions_,
        .onboarding = onboarding_,
        .hideOverlay = [this](bool returnFocus) { around_.push_back(returnFocus ? "hide+focus" : "hide"); },
        .showOverlay = [this] { around_.push_back("show"); },
        .showSettings = [this] { around_.push_back("show settings"); },
        .hideSettings = [this] { around_.push_back("hide settings"); },
        .settingsPresented = [] { return false; },
        .openPermissionSettings =
            [this](int permission) { around_.push_back("permission " + std::to_string(permission)); },
        .recordingChanged =
            [this](bool recording, const QString& problem) {
                recordingMarks_.push_back(recording);
                trayProblem_ = problem;
            },
        .askAgainChanged = [this](const QString& title) { trayAskAgain_ = title; },
        .showHistoryWindow = [this] { around_.push_back("history window"); },
    }};
};

TEST_F(VantorelRootViewControllerTest, BootstrapClearsTheLaunchPauseWaitsForOnboardingThenRecordsAndLoads) {
    auto bootstrap = root_.bootstrap();
    ASSERT_TRUE(eventually([&] { return count("capture_set_paused:launch") == 1; }));
    QTest::qWait(300);
    EXPECT_EQ(count("record_start"), 0u) << "nothing records before onboarding ends";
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
TEST_F(VantorelRootViewControllerTest, BootstrapKeepsThePauseOfAnOverlayShownMeanwhile) {
    finishOnboarding();
    shell::OverlayVisibility::shared().set(true);
    QCoro::waitFor(root_.bootstrap());
    shell::OverlayVisibility::shared().set(false);
    EXPECT_EQ(count("capture_set_paused:launch"), 0u);
    EXPECT_EQ(store_.momentCount(), 3) << "the rest of the bootstrap runs";
}

TEST_F(VantorelRootViewControllerTest, BootstrapWithoutEveryPermissionPromptsOnceLoadsButDoesNotRecord) {
    finishOnboarding();
    permissionSource_.accessibility = false;
    QCoro::waitFor(root_.bootstrap());
    EXPECT_EQ(count("record_start"), 0u);
    EXPECT_EQ(store_.momentCount(), 3) << "the timeline is there to look at all the same";
    EXPECT_EQ(permissionSource_.prompts.accessibility, 1);

    QCoro::waitFor(root_.bootstrap());
    EXPECT_EQ(permissionSource_.prompts.accessibility, 1) << "the automatic prompt is spent once";
    EXPECT_EQ(count("record_start"), 0u);
}

// With the desktop's accessibility off, the tray says that this keeps recording off rather than
// that it is paused, and offers to ask again; an ask that is allowed starts the recording.
TEST_F(VantorelRootViewControllerTest, WithoutAccessibilityTheTraySaysWhyAndAskingAgainRecordsOnceAllowed) {
    finishOnboarding();
    permissionSource_.accessibility = false;
    root_.install();
    ASSERT_TRUE(eventually([&] { return permissionSource_.prompts.accessibility == 1 && store_.momentCount() == 3; }));
    EXPECT_TRUE(eventually([&] {
        return trayProblem_ == QStringLiteral("recording is off because the desktop's accessibility is off");
    })) << trayProblem_.toStdString();
    EXPECT_EQ(trayAskAgain_, QStringLiteral("Ask Again for Accessibility"));
    EXPECT_EQ(count("record_start"), 0u);

    permissionSource_.accessibilityAnswer = true;
    QCoro::waitFor(root_.askForMissingPermissions());
    EXPECT_EQ(permissionSource_.prompts.accessibility, 2);
    EXPECT_EQ(count("record_start"), 1u);
    EXPECT_TRUE(eventually([&] { return trayAskAgain_.isEmpty() && trayProblem_.isEmpty(); }))
        << trayProblem_.toStdString();
}

// A dismissed unlock prompt leaves the daemon unstarted: the overlay shows at once, with the
// failure card that says the vault is locked.
TEST_F(VantorelRootViewControllerTest, ADismissedUnlockPromptShowsTheOverlay) {
    finishOnboarding();
    root_.install();
    ASSERT_TRUE(eventually([&] { return store_.momentCount() == 3; }));
    EXPECT_EQ(std::count(around_.begin(), around_.end(), "show"), 0);
    Q_EMIT supervisor_.unlockDismissed();
    EXPECT_EQ(std::count(around_.begin(), around_.end(), "show"), 1);
}

TEST_F(VantorelRootViewControllerTest, AnAnsweringDaemonIsLeftAloneByTheKeepAlive) {
    QCoro::waitFor(root_.keepDaemonAliveOnce());
    EXPECT_EQ(requests(), std::vector<std::string>{"status"}) << "only a started daemon needs recording again";
    EXPECT_FALSE(root_.showsFailureBanner());
}

// A daemon that hangs (it accepts but does not answer) is reported once its status request has
// waited out the client's time-out; once it answers again, the keep-alive takes it up as a
// started one: the failure goes and the status and the moments come back.
TEST_F(VantorelRootViewControllerTest, ADaemonThatAnswersAgainAfterHangingIsTakenUpAgain) {
    finishOnboarding();
    script_.setSilent(true);
    auto hung = root_.keepDaemonAliveOnce();
    ASSERT_TRUE(eventually([&] { return store_.failed(); }, std::chrono::seconds(45)));
    EXPECT_NE(store_.message().indexOf("accepts connections but did not answer status"), -1)
        << store_.message().toStdString();
    EXPECT_FALSE(control_.status());
    script_.setSilent(false);
    QCoro::waitFor(std::move(hung));

    QCoro::waitFor(root_.keepDaemonAliveOnce());
    EXPECT_FALSE(store_.failed()) << store_.message().toStdString();
    EXPECT_EQ(store_.momentCount(), 3);
    ASSERT_TRUE(control_.status());
    EXPECT_TRUE(control_.isRecording());
}

// No daemon answers and the bundle holds none to start.
class RootViewWithoutDaemonTest : public VantorelRootViewControllerTest {
protected:
    RootViewWithoutDaemonTest() : VantorelRootViewControllerTest(false) {}
};

// The start's own error stays what is shown: the status refresh after it can only fail to
// connect, and must not put "Could not reach vantoreld" in its place.
TEST_F(RootViewWithoutDaemonTest, TheKeepAliveReportsADaemonThatCannotStartWithTheStartsOwnError) {
    QCoro::waitFor(root_.keepDaemonAliveOnce());
    EXPECT_TRUE(store_.failed());
    EXPECT_EQ(store_.message(), QStringLiteral("Vantorel helper is missing: vantoreld"));
    EXPECT_FALSE(control_.message().isEmpty()) << "the status refresh failed too";
    EXPECT_EQ(root_.failureBannerMessage(), store_.message());
    EXPECT_FALSE(root_.showsFailureBanner()) << "with nothing recorded the failure card says it";
}

// A start that keeps failing is not retried every second: over five seconds the bootstrap and
// the keep-alive try three times (now, after 2 s, after 4 s more), not six. The tray says the
// start's error meanwhile, not that the user paused.
TEST_F(RootViewWithoutDaemonTest, TheKeepAliveBacksOffFromADaemonThatCannotStart) {
    QSignalSpy failures(&store_, &overlay::RecallStore::loadStateChanged);
    root_.install();
    QTest::qWait(5'000);
    EXPECT_GE(failures.count(), 2);
    EXPECT_LE(failures.count(), 4);
    EXPECT_EQ(trayProblem_.toStdString(), "Vantorel helper is missing: vantoreld");
    EXPECT_EQ(recordingMarks_.back(), false);
}

TEST_F(VantorelRootViewControllerTest, TheRecordingPollFollowsAWaitingDaemonUntilItRecords) {
    finishOnboarding();
    script_.setStateAfterStart("waiting");
    root_.install();
    ASSERT_TRUE(eventually([&] { return control_.isWaitingToRecord() && store_.momentCount() == 3; }));
    // A session waiting for its first still runs: the tray offers to pause it, as the status does.
    EXPECT_EQ(recordingMarks_, (std::vector<bool>{false, true}));
    const auto before = requests().size();
    script_.setState("recording");
    ASSERT_TRUE(eventually([&] { return control_.isRecording(); }, std::chrono::seconds(5)))
        << "the waiting state is polled every second";
    EXPECT_EQ(recordingMarks_, (std::vector<bool>{false, true}));
    ASSERT_TRUE(eventually([&] { return contains(requestsSince(before), "timeline_since:lean"); }))
        << "a recording daemon's new moments are fetched";
    QTest::qWait(1'500);
    EXPECT_EQ(count("record_start"), 1u) << "the keep-alive passes leave a running recording alone";
}

// A recording that a failing helper ended is told under the query bar and stays told: a search
// that answers, one dismissed, or the overlay opened again neither hides it nor starts anew
// behind it; its Retry starts the recording, and the banner goes once it runs.
TEST_F(VantorelRootViewControllerTest, ARecordingTheHelperEndedStaysOnTheBannerUntilRetried) {
    finishOnboarding();
    root_.install();
    ASSERT_TRUE(eventually([&] { return control_.isRecording() && store_.momentCount() == 3; }));
    const QString why = QStringLiteral("recording stopped: the capture helper quit without stopping");
    script_.failRecording(why.toStdString());
    ASSERT_TRUE(eventually([&] { return root_.showsFailureBanner(); }, std::chrono::seconds(10)))
        << "the running recording's poll finds it failed";
    EXPECT_EQ(root_.failureBannerMessage().toStdString(), why.toStdString());
    EXPECT_EQ(recordingMarks_.back(), false);
    EXPECT_EQ(trayProblem_.toStdString(), why.toStdString()) << "the tray says why, not that the user paused";

    control_.setSearchQuery(QStringLiteral("invoice"));
    root_.submitQuery();
    ASSERT_TRUE(eventually([&] { return control_.hasSearchSession(); }));
    EXPECT_TRUE(root_.showsFailureBanner());
    EXPECT_EQ(root_.failureBannerMessage().toStdString(), why.toStdString());
    root_.clearQuery();
    EXPECT_TRUE(root_.showsFailureBanner());

    const auto starts = count("record_start");
    Q_EMIT shell::NotificationBus::shared().recallDidOpen(QVariant());
    QCoro::waitFor(root_.reactivate());
    QCoro::waitFor(control_.refreshStatus());
    EXPECT_EQ(count("record_start"), starts) << "a start behind the banner would hide it until the helper fails again";
    EXPECT_TRUE(root_.showsFailureBanner());

    root_.retryFromBanner();
    ASSERT_TRUE(eventually([&] { return control_.isRecording(); }));
    EXPECT_EQ(count("record_start"), starts + 1);
    EXPECT_FALSE(root_.showsFailureBanner());
    EXPECT_TRUE(trayProblem_.isEmpty());
}

// A session that runs but records nothing for now still records its audio: the tray offers to
// pause it, and the status is followed until the session records again.
TEST_F(VantorelRootViewControllerTest, ASessionThatRecordsNothingCanBePausedAndIsFollowedUntilItRecords) {
    finishOnboarding();
    root_.install();
    ASSERT_TRUE(eventually([&] { return control_.isRecording() && store_.momentCount() == 3; }));
    const std::string why = "recording takes no stills: the last 3 failed: the screen could not be read";
    script_.failSession(why);
    ASSERT_TRUE(eventually([&] { return root_.showsFailureBanner(); }, std::chrono::seconds(10)));
    EXPECT_EQ(root_.failureBannerMessage().toStdString(), why);
    EXPECT_EQ(recordingMarks_.back(), true) << "the tray offers to pause the running session";
    EXPECT_EQ(trayProblem_.toStdString(), why) << "and says it records nothing for now";

    script_.setState("recording");
    ASSERT_TRUE(eventually([&] { return control_.isRecording(); }, std::chrono::seconds(10)))
        << "the running session's poll finds it recording again";
    EXPECT_FALSE(root_.showsFailureBanner());
    EXPECT_TRUE(trayProblem_.isEmpty());
}

TEST_F(VantorelRootViewControllerTest, ReactivationAndResumeRecordUnlessTheSystemIsLocked) {
    finishOnboarding();
    struct Case {
        const char* what;
        bool locked;
        std::function<QCoro::Task<>()> run;
        std::size_t starts;
    };
    const Case cases[] = {
        {"re-activation", false, [this] { return root_.reactivate(); }, 1},
        {"re-activation while locked", true, [this] { return root_.reactivate(); }, 0},
        {"resume", false, [this] { return root_.resume(); }, 1},
        {"resume while locked", true, [this] { return root_.resume(); }, 0},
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

TEST_F(VantorelRootViewControllerTest, NeitherReactivationNorResumeRecordsWhileOnboardingIsUp) {
    script_.setState("idle");
    QCoro::waitFor(root_.reactivate());
    QCoro::waitFor(root_.resume());
    EXPECT_EQ(count("record_start"), 0u) << "the user has not chosen what to skip yet";
}

TEST_F(VantorelRootViewControllerTest, SuspendForgetsWhatWasShown) {
    finishOnboarding();
    QCoro::waitFor(root_.bootstrap());
    root_.openChat(QString(), false);
    ASSERT_TRUE(root_.isChatPresented());
    // The chat's list read ends first: the chat model outlives nothing it awaits.
    ASSERT_TRUE(eventually([&] { return !chat_.isLoadingList(); }));
    root_.suspend();
    EXPECT_FALSE(root_.isChatPresented());
    EXPECT_EQ(store_.momentCount(), 0);
    EXPECT_FALSE(store_.selectedMoment());
}

TEST_F(VantorelRootViewControllerTest, SearchOpensTheHitInHistoryAndTheOverlayReturnsToLive) {
    finishOnboarding();
    root_.install();
    ASSERT_TRUE(eventually([&] { return store_.momentCount() == 3; }));
    ASSERT_TRUE(root_.isLive());
    const auto listings = count("timeline_list:lean");
    control_.setSearchQuery(QStringLiteral("invoice"));
    root_.submitQuery();
    ASSERT_TRUE(eventually([&] { return store_.selectedMoment() && store_.selectedMoment()->id == "m2"; }));
    EXPECT_EQ(count("timeline_list:lean"), listings) << "a hit the store holds costs no listing of the timeline";
    EXPECT_FALSE(root_.isLive());
    EXPECT_TRUE(control_.hasSearchSession());

    // Opening again keeps the selected hit; once the search is dismissed it opens on the latest.
    const int focus = root_.queryFocusRequest();
    Q_EMIT shell::NotificationBus::shared().recallDidOpen(QVariant());
    EXPECT_EQ(root_.queryFocusRequest(), focus + 1) << "the query bar takes the keyboard on each opening";
    EXPECT_FALSE(root_.isLive());
    EXPECT_EQ(store_.selectedMoment()->id, "m2");
    root_.clearQuery();
    Q_EMIT shell::NotificationBus::shared().recallDidOpen(QVariant());
    EXPECT_TRUE(root_.isLive());
    EXPECT_EQ(store_.selectedMoment()->id, "m3");
}

// A search that finds nothing answers so and stays answered; the earlier hit does not stay on screen.
TEST_F(VantorelRootViewControllerTest, ASearchWithoutAHitLeavesTheEarlierHitAndStaysAnswered) {
    finishOnboarding();
    root_.install();
    ASSERT_TRUE(eventually([&] { return store_.momentCount() == 3; }));
    control_.setSearchQuery(QStringLiteral("invoice"));
    root_.submitQuery();
    ASSERT_TRUE(eventually([&] { return !root_.isLive() && control_.hasSearchSession(); }));

    control_.setSearchQuery(QStringLiteral("zebrafish"));
    root_.submitQuery();
    ASSERT_TRUE(eventually([&] { return !control_.searchNotice().isEmpty(); }));
    EXPECT_EQ(control_.searchNotice(), QString::fromUtf8("No moments matched “zebrafish”."));
    EXPECT_FALSE(control_.hasSearchSession());
    EXPECT_TRUE(control_.searchTally().isEmpty());
    EXPECT_TRUE(root_.isLive()) << "the earlier hit's still is left";
    EXPECT_FALSE(root_.showsFailureBanner());
    QCoro::waitFor(control_.refreshStatus());
    EXPECT_EQ(control_.searchNotice(), QString::fromUtf8("No moments matched “zebrafish”."));
}

TEST_F(VantorelRootViewControllerTest, AskModeHandsTheQuestionToTheChatAndItsMomentsBackToTheTimeline) {
    finishOnboarding();
    QCoro::waitFor(root_.bootstrap());
    root_.toggleQueryMode();
    EXPECT_NE(root_.queryMode(), QStringLiteral("search"));
    control_.setSearchQuery(QStringLiteral("  what did I invoice?  "));
    root_.submitQuery();
    EXPECT_TRUE(root_.isChatPresented());
    EXPECT_TRUE(control_.searchQuery().isEmpty());
    ASSERT_TRUE(eventually([&] {
        for (const auto& line : fake_.requests()) {
            if (line.empty()) continue;
            const auto request = json::parse(line);
            if (request.value("type", "") == "chat_stream")
                return request.value("message", "") == "what did I invoice?";
        }
        return false;
    }));
    ASSERT_TRUE(eventually([&] { return !chat_.isSending(); }));

    root_.openChatMoment(QStringLiteral("m1"));
    EXPECT_FALSE(root_.isChatPresented());
    EXPECT_FALSE(root_.isLive());
    ASSERT_TRUE(eventually([&] { return store_.selectedMoment() && store_.selectedMoment()->id == "m1"; }));
}

// A slot of the summaries, chosen on the recall screen or handed to the opening overlay, leaves
// the search; the keyboard close shuts the screen's details panel before the overlay.
TEST_F(VantorelRootViewControllerTest, SummarySlotsLeaveTheSearchAndTheKeyboardCloseShutsTheDetailsFirst) {
    recall::RecallViewController screen;
    ASSERT_NO_FATAL_FAILURE(installWithScreen(screen));
    const auto searchInvoice = [&] {
        control_.setSearchQuery(QStringLiteral("invoice"));
        root_.submitQuery();
        return eventually([&] { return control_.hasSearchSession(); });
    };
    const auto slot = slotOfTheFirstMoment();

    ASSERT_TRUE(searchInvoice());
    Q_EMIT screen.daySummaryPanel()->slotSelected(slot);
    EXPECT_FALSE(control_.hasSearchSession());
    EXPECT_TRUE(control_.searchPosition().isEmpty());
    EXPECT_EQ(store_.selectedMoment()->id, "m1");
    ASSERT_TRUE(searchInvoice());
    root_.openSummarySlot(slot);
    EXPECT_FALSE(control_.hasSearchSession());

    EXPECT_FALSE(root_.closeInnerView()) << "nothing open inside";
    screen.setIsLive(false);
    screen.toggleDetails();
    ASSERT_TRUE(screen.visibility().detailsPanel);
    // The chat over the details closes first, alone.
    root_.openChat({}, false);
    EXPECT_TRUE(root_.closeInnerView());
    EXPECT_FALSE(root_.isChatPresented());
    EXPECT_TRUE(screen.visibility().detailsPanel);
    EXPECT_TRUE(root_.closeInnerView());
    EXPECT_FALSE(screen.showsDetails());
    EXPECT_FALSE(root_.closeInnerView());
}

// Every way from live into history moves the playhead first: when the screen leaves live the
// chosen moment is already under it, so the first still it asks for is that moment's and never the
// newest one's on the way.
TEST_F(VantorelRootViewControllerTest, LeavingLiveForAMomentMovesThePlayheadBeforeTheScreenLeavesLive) {
    recall::RecallViewController screen;
    ASSERT_NO_FATAL_FAILURE(installWithScreen(screen));
    std::vector<std::string> underPlayheadOnLeaving;
    const auto record = [&](bool live) {
        if (!live) underPlayheadOnLeaving.push_back(store_.selectedMoment() ? store_.selectedMoment()->id : "");
    };
    const auto fromRoot =
        QObject::connect(&root_, &VantorelRootViewController::isLiveChanged, &root_, [&] { record(root_.isLive()); });
    const auto fromScreen = QObject::connect(&screen, &recall::RecallViewController::isLiveChanged, &screen,
                                             [&] { record(screen.isLive()); });
    const auto rootLive = [&] {
        control_.dismissSearch();
        Q_EMIT shell::NotificationBus::shared().recallDidOpen(QVariant());
    };
    const auto screenLive = [&] {
        store_.selectLatestMoment();
        screen.setIsLive(true);
    };
    const auto slot = slotOfTheFirstMoment();
    const struct {
        const char* way;
        std::function<void()> live;
        std::function<void()> leave;
        std::string moment;
    } ways[] = {
        {"a search's first hit", rootLive,
         [&] {
             control_.setSearchQuery(QStringLiteral("invoice"));
             root_.submitQuery();
             ASSERT_TRUE(eventually([&] { return !root_.isLive(); }));
         },
         "m2"},
        {"a moment of the chat", rootLive, [&] { root_.openChatMoment(QStringLiteral("m1")); }, "m1"},
        {"a summary slot handed to the overlay", rootLive, [&] { root_.openSummarySlot(slot); }, "m1"},
        {"a filmstrip frame on the screen", screenLive,
         [&] {
             control_.setSearchQuery(QStringLiteral("invoice"));
             ASSERT_TRUE(QCoro::waitFor(control_.search()).has_value());
             screenLive();
             screen.selectSearchIndex(0);
         },
         "m2"},
        {"a summary slot on the screen", screenLive, [&] { Q_EMIT screen.daySummaryPanel()->slotSelected(slot); },
         "m1"},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        way.live();
        ASSERT_EQ(store_.selectedMoment()->id, "m3");
        underPlayheadOnLeaving.clear();
        way.leave();
        EXPECT_EQ(underPlayheadOnLeaving, std::vector<std::string>{way.moment});
    }
    QObject::disconnect(fromRoot);
    QObject::disconnect(fromScreen);
}

// The moments of a search go while the overlay shows one of them: the frame selected in place of
// the deleted one is the one the screen shows, as if it were selected by hand.
TEST_F(VantorelRootViewControllerTest, TheScreenShowsTheFrameSelectedInPlaceOfADeletedOne) {
    recall::RecallViewController screen;
    ASSERT_NO_FATAL_FAILURE(installWithScreen(screen));
    control_.followDeletionsOf(store_);
    control_.setSearchQuery(QStringLiteral("receipt"));
    root_.submitQuery();
    ASSERT_TRUE(eventually([&] { return !root_.isLive() && store_.selectedMoment(); }));
    ASSERT_EQ(store_.selectedMoment()->id, "m3");

    script_.deleteMoment("m3");
    QCoro::waitFor(store_.reloadAfterHistoryCleared());
    ASSERT_TRUE(control_.hasSearchSession());
    ASSERT_EQ(control_.searchSession()->selectedFrame()->momentId, "m1");
    ASSERT_TRUE(eventually([&] { return store_.selectedMoment() && store_.selectedMoment()->id == "m1"; }))
        << "the store's rule put " << store_.selectedMoment()->id << " under the playhead";
    EXPECT_EQ(screen.shown().id, QStringLiteral("m1"));
    EXPECT_FALSE(root_.isLive());
}

// A hit on a moment recorded after the store's listing: while the moment is read, the screen shows
// no moment at all rather than the one it showed before, then the hit's own.
TEST_F(VantorelRootViewControllerTest, AHitTheStoreDoesNotHoldYetShowsNoOtherMomentMeanwhile) {
    recall::RecallViewController screen;
    ASSERT_NO_FATAL_FAILURE(installWithScreen(screen));
    control_.setSearchQuery(QStringLiteral("invoice"));
    root_.submitQuery();
    ASSERT_TRUE(eventually([&] { return screen.shown().id == QStringLiteral("m2"); }));

    screen.setIsLive(false);
    script_.recordFourthMoment();
    control_.setSearchQuery(QStringLiteral("later"));
    ASSERT_TRUE(QCoro::waitFor(control_.search()));
    script_.setSilent(true);
    root_.selectSearchFrame(0);
    EXPECT_TRUE(screen.awaitsMoment());
    EXPECT_FALSE(screen.shown().present) << screen.shown().id.toStdString() << " stands in for m4";
    EXPECT_TRUE(screen.displayedArtifactID().isEmpty());
    EXPECT_TRUE(screen.visibility().still) << "the still's place waits for m4";
    script_.setSilent(false);
    ASSERT_TRUE(eventually([&] { return screen.shown().id == QStringLiteral("m4"); }));
    EXPECT_FALSE(screen.awaitsMoment());
}

// A citation of a moment that is no longer in the history opens no other moment: the chat comes
// back over the live overlay, with the citation marked as gone.
TEST_F(VantorelRootViewControllerTest, AChatMomentNoLongerInTheHistoryBringsTheChatBackWithItsCitationMarked) {
    recall::RecallViewController screen;
    ASSERT_NO_FATAL_FAILURE(installWithScreen(screen));
    root_.openChat({}, false);
    script_.deleteMoment("m1");
    QCoro::waitFor(store_.reloadAfterHistoryCleared());
    root_.openChatMoment(QStringLiteral("m1"));
    // The read may end before the call returns (its reply came at once): the chat is back then.
    if (store_.isOpeningMoment()) {
        EXPECT_FALSE(root_.isChatPresented());
        EXPECT_FALSE(screen.shown().present) << "no moment stands in while the store reads";
    }
    ASSERT_TRUE(eventually([&] { return root_.isChatPresented(); }));
    EXPECT_EQ(chat_.goneMomentIDs(), QStringList{QStringLiteral("m1")});
    EXPECT_TRUE(root_.isLive()) << "the newest moment was shown as the cited one";

    // A moment that is there opens as before and leaves the chat closed.
    root_.openChatMoment(QStringLiteral("m2"));
    EXPECT_FALSE(root_.isChatPresented());
    EXPECT_EQ(screen.shown().id, QStringLiteral("m2"));
    EXPECT_FALSE(root_.isLive());
}

// A store whose newest window holds m2 and m3 and whose fill brings m1 a page of its own.
class RootViewOverAFillTest : public VantorelRootViewControllerTest {
protected:
    RootViewOverAFillTest() : VantorelRootViewControllerTest(true, {.newestWindow = 2, .olderPage = 1}) {}
};

// A slot whose anchor the fill has not brought yet: the playhead goes to the anchor when its page
// arrives, or, when the fill finds it gone, to the slot's start; never to a moment on the way.
TEST_F(RootViewOverAFillTest, ASummarySlotOlderThanTheNewestWindowOpensAtItsAnchorOnceTheFillBringsIt) {
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "the anchor deleted" : "the anchor there");
        // The newest window shown, and the fill on its way to m1.
        script_.holdOlderListings(true);
        std::optional<QCoro::Task<>> reloading;
        if (deleted) {
            script_.deleteMoment("m1");
            reloading.emplace(store_.reloadAfterHistoryCleared());
        } else {
            finishOnboarding();
            root_.install();
        }
        ASSERT_TRUE(eventually([&] { return store_.momentCount() == 2 && store_.isFillingOlderMoments(); }));
        root_.openSummarySlot(slotOfTheFirstMoment());
        EXPECT_TRUE(store_.isOpeningMoment()) << "the slot's start stood in for its anchor";
        script_.holdOlderListings(false);
        if (reloading) QCoro::waitFor(std::move(*reloading));
        const auto shown = deleted ? "m2" : "m1";
        EXPECT_TRUE(eventually([&] {
            const auto selected = store_.selectedMoment();
            return !store_.isFillingOlderMoments() && selected && selected->id == shown;
        })) << (store_.selectedMoment() ? store_.selectedMoment()->id : "none");
        EXPECT_FALSE(root_.isLive());
    }
}

TEST_F(VantorelRootViewControllerTest, TheViewsCommandsReachWhatLiesAroundTheView) {
    root_.closeOverlay();
    root_.openSettings();
    root_.closeSettings();
    root_.openPermissionSettings(2);
    root_.openHistoryWindow();
    EXPECT_EQ(around_, (std::vector<std::string>{"hide+focus", "show settings", "hide settings", "permission 2", "hide",
                                                 "history window"}));
}

// The settings controller's one property the root view reads.
class SettingsPresence : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPresented READ isPresented NOTIFY isPresentedChanged)
public:
    bool isPresented() const { return presented_; }
    void setPresented(bool presented) {
        presented_ = presented;
        Q_EMIT isPresentedChanged();
    }
Q_SIGNALS:
    void isPresentedChanged();

private:
    bool presented_ = false;
};

// The real root view over the fixture's models, in a window as wide as a screen.
class RootViewWindowTest : public VantorelRootViewControllerTest {
protected:
    explicit RootViewWindowTest(bool withDaemon = true) : VantorelRootViewControllerTest(withDaemon) {}
    void SetUp() override {
        finishOnboarding();
        root_.install();
        if (fake_.path() == socketPath_) {
            ASSERT_TRUE(eventually([&] { return store_.momentCount() == 3; }));
        }
        window_.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window_.setInitialProperties({{QStringLiteral("root"), QVariant::fromValue<QObject*>(&root_)},
                                      {QStringLiteral("settings"), QVariant::fromValue<QObject*>(&settings_)}});
        window_.setResizeMode(QQuickView::SizeRootObjectToView);
        window_.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Vantorel/AppOverlay/VantorelRootView.qml")));
        ASSERT_TRUE(window_.rootObject()) << window_.errors().value(0).toString().toStdString();
        window_.resize(1280, 800);
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
        screen_ = qobject_cast<recall::RecallViewController*>(root_.recallScreen());
        ASSERT_TRUE(screen_);
    }
    QQuickItem* item(const char* name) const {
        return window_.rootObject()->findChild<QQuickItem*>(QString::fromLatin1(name));
    }
    // The focusable control inside one of the chrome's round buttons.
    QQuickItem* chromeButton(const char* name) const {
        auto* glass = item(name);
        return glass ? glass->findChild<QQuickItem*>(QStringLiteral("iconButton")) : nullptr;
    }
    QRectF sceneRect(const QQuickItem& shown) const {
        return shown.mapRectToScene(QRectF(0, 0, shown.width(), shown.height()));
    }
    // The window resized to `width` and drawn, once its query bar is centred again (and `also`
    // holds, when given).
    bool laidOutAt(int width, const std::function<bool()>& also = {}) {
        window_.resize(width, 800);
        const QQuickItem* bar = item("queryBar");
        const bool settled = bar && eventually([&] {
                                 return window_.rootObject()->width() == width && (!also || also()) &&
                                        std::abs(sceneRect(*bar).center().x() - width / 2.0) < 1;
                             });
        // Laid out as drawn.
        window_.grabWindow();
        return settled;
    }
    bool searchInHistory(const QString& query) {
        control_.setSearchQuery(query);
        root_.submitQuery();
        return eventually([&] { return !root_.isLive() && control_.hasSearchSession(); });
    }

    SettingsPresence settings_;
    QQuickView window_;
    recall::RecallViewController* screen_ = nullptr;
};

// Every layer over the overlay (the settings, the chat, the captured-context panel, a menu) hands
// the keyboard back as it closes: to the control that had it when the layer opened, or to the
// query field when that control is gone meanwhile.
TEST_F(RootViewWindowTest, ALayerThatClosesGivesTheKeyboardBackToWhereItWas) {
    ASSERT_TRUE(searchInHistory(QStringLiteral("invoice")));
    QQuickItem* field = item("queryField");
    ASSERT_TRUE(field);
    const auto focusOn = [&](QQuickItem* control) {
        control->forceActiveFocus(Qt::TabFocusReason);
        return control->hasActiveFocus();
    };
    const auto settingsLayer = [&](bool open) { settings_.setPresented(open); };
    const auto chatLayer = [&](bool open) { open ? root_.openChat({}, false) : root_.closeChat(); };
    const auto chatClickedAway = [&](bool open) {
        if (open) {
            root_.openChat({}, false);
        } else {
            QTest::mouseClick(&window_, Qt::LeftButton, {}, QPoint(60, 400));
            eventually([&] { return !root_.isChatPresented(); });
        }
    };
    const auto detailsLayer = [&](bool open) {
        if (open) {
            screen_->toggleDetails();
            // The panel takes the keyboard as a click on it gives it.
            QQuickItem* close = nullptr;
            eventually([&] { return (close = item("detailsClose")) && close->isVisible(); });
            if (close) close->forceActiveFocus(Qt::MouseFocusReason);
        } else {
            screen_->closeDetails();
        }
    };
    // The summaries panel's menu, a popup on the window's popup layer.
    QObject* menu = nullptr;
    for (auto* object : window_.rootObject()->findChildren<QObject*>()) {
        if (object->inherits("QQuickMenu")) menu = object;
    }
    ASSERT_TRUE(menu);
    const auto menuLayer = [&](bool open) { QMetaObject::invokeMethod(menu, open ? "open" : "close"); };
    struct Case {
        const char* layer;
        std::function<void(bool)> toggle;
        std::function<QQuickItem*()> opener;
        // What happens to the opener while the layer is up.
        std::function<void()> meanwhile;
        std::function<QQuickItem*()> expected;
    };
    const auto none = [] {};
    const std::vector<Case> cases{
        {"settings from its button", settingsLayer, [&] { return chromeButton("settingsButton"); }, none,
         [&] { return chromeButton("settingsButton"); }},
        {"settings over the details button, which live hides", settingsLayer,
         [&] { return chromeButton("detailsButton"); }, [&] { root_.setLive(true); }, [&] { return field; }},
        {"chat from the query field", chatLayer, [&] { return field; }, none, [&] { return field; }},
        {"chat from its button, closed by a click beside it", chatClickedAway, [&] { return item("openChatButton"); },
         none, [&] { return item("openChatButton"); }},
        {"details from its button", detailsLayer, [&] { return chromeButton("detailsButton"); }, none,
         [&] { return chromeButton("detailsButton"); }},
        {"a menu over the day-summary button", menuLayer, [&] { return chromeButton("daySummaryButton"); }, none,
         [&] { return chromeButton("daySummaryButton"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layer);
        if (root_.isLive()) {
            ASSERT_TRUE(searchInHistory(QStringLiteral("invoice")));
        }
        QQuickItem* opener = c.opener();
        ASSERT_TRUE(opener && focusOn(opener));
        c.toggle(true);
        ASSERT_TRUE(eventually([&] {
            auto* focused = window_.activeFocusItem();
            return focused && focused != opener && focused != window_.contentItem();
        })) << "the layer did not take the keyboard";
        c.meanwhile();
        c.toggle(false);
        QQuickItem* expected = c.expected();
        ASSERT_TRUE(expected);
        EXPECT_TRUE(eventually([&] { return window_.activeFocusItem() == expected; }))
            << "the keyboard is on "
            << (window_.activeFocusItem() ? window_.activeFocusItem()->metaObject()->className() : "nothing");
        // A button tabbed to is drawn with the keyboard's ring again.
        if (expected == opener && expected->property("visualFocus").isValid()) {
            EXPECT_TRUE(app::focusedFromKeyboard(*expected));
        }
    }

    // A layer over a layer: the menu gives the keyboard back to the panel it was opened from, and
    // the panel then to its own opener, which a click had focused: no ring.
    ASSERT_TRUE(searchInHistory(QStringLiteral("invoice")));
    QQuickItem* detailsButton = chromeButton("detailsButton");
    detailsButton->forceActiveFocus(Qt::MouseFocusReason);
    detailsLayer(true);
    QQuickItem* inPanel = window_.activeFocusItem();
    ASSERT_TRUE(inPanel && inPanel->objectName() == QStringLiteral("detailsClose"));
    menuLayer(true);
    ASSERT_TRUE(eventually([&] { return window_.activeFocusItem() != inPanel; }));
    menuLayer(false);
    EXPECT_TRUE(eventually([&] { return window_.activeFocusItem() == inPanel; }));
    detailsLayer(false);
    EXPECT_TRUE(eventually([&] { return window_.activeFocusItem() == detailsButton; }));
    EXPECT_FALSE(app::focusedFromKeyboard(*detailsButton));
}

// A title far longer than the capsule's 320 points gives way to the widest query bar: the
// header's capsule ends short of the bar, whatever the screen's width down to the 960 points the
// chat window needs, and the buttons at the right stay clear of it.
TEST_F(RootViewWindowTest, TheWindowTitleGivesWayToTheQueryBar) {
    ASSERT_TRUE(searchInHistory(QStringLiteral("ledger")));
    QQuickItem* bar = item("queryBar");
    QQuickItem* identity = item("appIdentity");
    QQuickItem* title = item("windowTitle");
    QQuickItem* details = item("detailsButton");
    ASSERT_TRUE(bar && identity && title && details);
    ASSERT_EQ(control_.searchTally(), QStringLiteral("60 matches · 3 frames"));
    for (const int width : {960, 1280, 1440, 1920}) {
        SCOPED_TRACE(width);
        ASSERT_TRUE(laidOutAt(width, [&] { return identity->isVisible(); }));
        const QRectF barRect = sceneRect(*bar);
        const QRectF capsule = sceneRect(*identity);
        const QRectF text = sceneRect(*title);
        EXPECT_LE(capsule.right(), barRect.left()) << "the header's capsule runs under the query bar";
        EXPECT_LE(text.right(), capsule.right()) << "the title runs out of its capsule";
        EXPECT_LE(title->width(), 320);
        EXPECT_GT(title->width(), 60) << "the title left no room to read it";
        EXPECT_TRUE(title->property("truncated").toBool());
        EXPECT_GE(sceneRect(*details).left(), barRect.right()) << "the header's buttons run under the query bar";
    }
}

// On a narrow screen (1024 or 1280 pixels at a scale factor of 2, 1024 at 1.5) the query bar's
// field gives up width so that the bar, with a search's tally, keeps clear of the header's
// buttons and inside the screen.
TEST_F(RootViewWindowTest, TheQueryBarKeepsClearOfTheHeaderButtonsOnANarrowScreen) {
    ASSERT_TRUE(searchInHistory(QStringLiteral("ledger")));
    QQuickItem* bar = item("queryBar");
    QQuickItem* details = item("detailsButton");
    QQuickItem* settings = item("settingsButton");
    QQuickItem* field = item("queryField");
    ASSERT_TRUE(bar && details && settings && field);
    for (const int width : {683, 720, 800}) {
        SCOPED_TRACE(width);
        ASSERT_TRUE(laidOutAt(width));
        const QRectF barRect = sceneRect(*bar);
        EXPECT_GE(barRect.left(), 0);
        EXPECT_LE(barRect.right(), sceneRect(*details).left()) << "the query bar runs over the header's buttons";
        EXPECT_GE(field->width(), 60) << "the field left no room to type in";
    }
    control_.dismissSearch();
    ASSERT_TRUE(eventually([&] { return !control_.hasSearchSession(); }));
    ASSERT_TRUE(laidOutAt(512));
    EXPECT_LE(sceneRect(*bar).right(), sceneRect(*settings).left()) << "the query bar runs over the settings button";
}

// The settings card keeps its 820 x 620 points on a common screen and shrinks to the screen on a
// small one (1024x640 at 1.5 is 683x427 points), its header's close button and its page inside.
TEST_F(RootViewWindowTest, TheSettingsCardFitsTheScreen) {
    struct Case {
        QSize screen;
        QSizeF card;
    };
    for (const auto& c : {Case{{1280, 800}, {820, 620}}, Case{{683, 427}, {659, 403}}}) {
        SCOPED_TRACE(testing::Message() << c.screen.width() << "x" << c.screen.height());
        window_.resize(c.screen);
        ASSERT_TRUE(eventually([&] { return window_.rootObject()->size() == QSizeF(c.screen); }));
        settings_.setPresented(true);
        QQuickItem* shown = nullptr;
        ASSERT_TRUE(eventually([&] {
            // Once it has come in at its full scale.
            return (shown = item("overlaySettingsView")) && shown->isVisible() && item("settingsOverlay")->scale() == 1;
        }));
        window_.grabWindow();
        const QRectF screen(QPointF(0, 0), QSizeF(c.screen));
        const QRectF card = sceneRect(*shown);
        EXPECT_EQ(card.size(), c.card);
        EXPECT_EQ(card.center(), screen.center());
        auto* close = shown->findChild<QQuickItem*>(QStringLiteral("closeSettingsButton"));
        auto* page = shown->findChild<QQuickItem*>(QStringLiteral("settingsPageScroller"));
        ASSERT_TRUE(close && page);
        EXPECT_TRUE(screen.contains(sceneRect(*close))) << "the close button is off the screen";
        EXPECT_TRUE(card.contains(sceneRect(*page))) << "the page runs out of the card";
        settings_.setPresented(false);
        ASSERT_TRUE(eventually([&] { return item("overlaySettingsView") == nullptr; }));
    }
}

// The capture-failure banner keeps to its 520 points on a common screen and inside the screen
// with its message wrapped on the narrowest (1024x640 at 2 is 512x320 points), where the
// summaries card, closed here, leaves it the height.
TEST_F(RootViewWindowTest, TheFailureBannerStaysInsideANarrowScreen) {
    ASSERT_TRUE(eventually([&] { return control_.isRecording(); }));
    if (screen_->visibility().daySummaryPanel) screen_->toggleDaySummary();
    const QString why = QStringLiteral(
        "recording stopped: the capture helper quit without stopping, and the screen could not be read again "
        "after the display was reconfigured");
    script_.failRecording(why.toStdString());
    QQuickItem* banner = item("captureFailureBanner");
    QQuickItem* message = item("failureMessage");
    QQuickItem* retry = item("retryButton");
    ASSERT_TRUE(banner && message && retry);
    ASSERT_TRUE(eventually([&] { return banner->isVisible(); }, std::chrono::seconds(10)));
    for (const QSize screen : {QSize(1280, 800), QSize(512, 320)}) {
        SCOPED_TRACE(screen.width());
        window_.resize(screen);
        ASSERT_TRUE(eventually([&] { return window_.rootObject()->width() == screen.width(); }));
        window_.grabWindow();
        const QRectF shown = sceneRect(*banner);
        EXPECT_LE(shown.width(), 520);
        EXPECT_GE(shown.left(), 0);
        EXPECT_LE(shown.right(), screen.width());
        EXPECT_TRUE(shown.contains(sceneRect(*message))) << "the message runs out of the banner";
        EXPECT_TRUE(shown.contains(sceneRect(*retry))) << "Retry runs out of the banner";
        EXPECT_GT(message->property("lineCount").toInt(), 1) << "the message is not wrapped";
    }
}

// The failure banner and the summaries card share the height between the query bar and the
// chrome row: on every screen down to the smallest (1024x640 at 2 is 512x320 points) the card
// starts below the banner and holds its header, and the timeline stays on the screen; where the
// screen has room the card keeps a few lines of its history and the banner its lines, on the
// smallest the banner has one line (the card closed gives it back its three) and the card its
// header.
TEST_F(RootViewWindowTest, TheFailureBannerAndTheSummariesCardShareASmallScreen) {
    ASSERT_TRUE(eventually([&] { return control_.isRecording(); }));
    script_.failRecording(
        "recording stopped: the capture helper quit without stopping, and the screen could not be "
        "read again after the display was reconfigured");
    QQuickItem* banner = item("captureFailureBanner");
    ASSERT_TRUE(banner);
    ASSERT_TRUE(eventually([&] { return banner->isVisible(); }, std::chrono::seconds(10)));
    const std::int64_t dayStart = QDateTime::currentMSecsSinceEpoch() / 86'400'000 * 86'400'000;
    recall_client::DaySummary day{.day = "today", .dayStartMs = dayStart, .dayEndMs = dayStart + 86'400'000};
    for (int slot = 0; slot < 6; ++slot) {
        recall_client::DaySlotSummary summary;
        summary.slotStartMs = dayStart + slot * 1'800'000;
        summary.slotEndMs = summary.slotStartMs + 1'800'000;
        summary.state = "ready";
        summary.title = "Reviewed the release notes " + std::to_string(slot);
        day.slots.push_back(std::move(summary));
    }
    screen_->daySummaryPanel()->setSummaries({day});
    QQuickItem* card = item("daySummaryHost");
    ASSERT_TRUE(card);
    if (!card->isVisible()) screen_->toggleDaySummary();
    QQuickItem* title = item("panelTitle");
    QQuickItem* history = item("historyView");
    QQuickItem* track = item("timelineTrack");
    ASSERT_TRUE(title && history && track);
    for (const QSize screen : {QSize(1280, 800), QSize(683, 427), QSize(512, 320)}) {
        SCOPED_TRACE(testing::Message() << screen.width() << "x" << screen.height());
        window_.resize(screen);
        ASSERT_TRUE(eventually([&] {
            return window_.rootObject()->size() == QSizeF(screen) && card->opacity() == 1 && history->isVisible();
        }));
        QTest::qWait(100);
        const QImage shot = window_.grabWindow();
        if (const char* shots = std::getenv("VANTOREL_SCREENSHOT_DIR")) {
            shot.save(QDir(QString::fromUtf8(shots))
                          .filePath(QStringLiteral("root-banner-and-card-%1.png").arg(screen.width())));
        }
        EXPECT_LE(sceneRect(*banner).bottom(), sceneRect(*card).top()) << "the banner lies over the summaries card";
        EXPECT_TRUE(sceneRect(*card).contains(sceneRect(*title))) << "the card's header stands outside its card";
        EXPECT_LE(sceneRect(*track).bottom(), screen.height());
        const int lines = item("failureMessage")->property("lineCount").toInt();
        if (screen.height() >= 400) {
            EXPECT_GE(history->height(), 40) << "the card keeps no line of its history";
            EXPECT_GT(lines, 1) << "the message is cut where the screen has room for it";
        } else {
            EXPECT_EQ(lines, 1);
            screen_->toggleDaySummary();
            EXPECT_TRUE(eventually([&] { return item("failureMessage")->property("lineCount").toInt() > 1; }))
                << "the closed card leaves the banner one line";
        }
    }
}

// While live, the "NOW" pill keeps its hint on a common screen; on the narrowest (512x320
// points) the hint gives way so that the pill keeps clear of the capture status and the
// summaries button.
TEST_F(RootViewWindowTest, TheLivePillKeepsClearOfTheSummariesButtonOnANarrowScreen) {
    ASSERT_TRUE(root_.isLive());
    QQuickItem* pill = item("playheadTime");
    QQuickItem* hint = item("playheadSubtitle");
    ASSERT_TRUE(pill && hint);
    for (const QSize screen : {QSize(1280, 800), QSize(683, 427), QSize(512, 320)}) {
        SCOPED_TRACE(screen.width());
        window_.resize(screen);
        ASSERT_TRUE(eventually([&] { return window_.rootObject()->width() == screen.width() && pill->isVisible(); }));
        window_.grabWindow();
        for (const char* name : {"recordingStatus", "daySummaryButton", "zoomStrip"}) {
            QQuickItem* control = item(name);
            if (control && control->isVisible()) {
                EXPECT_FALSE(sceneRect(*control).intersects(sceneRect(*pill))) << name << " lies under the pill";
            }
        }
        if (screen.width() >= 683) {
            EXPECT_TRUE(hint->isVisible()) << "the hint is gone where it has room";
        }
    }
}

// The "Understanding" badge stays between the widest query bar and the header's buttons at every
// screen width: where its title has no room it keeps only its symbol, and where even that has
// none it gives way; on a wide screen it shows whole.
TEST_F(RootViewWindowTest, TheProcessingBadgeGivesWayToTheQueryBar) {
    ASSERT_TRUE(searchInHistory(QStringLiteral("ledger")));
    screen_->setIsProcessing(true);
    QQuickItem* bar = item("queryBar");
    QQuickItem* badge = item("processingBadge");
    QQuickItem* label = item("processingBadgeTitle");
    QQuickItem* details = item("detailsButton");
    ASSERT_TRUE(bar && badge && label && details);
    ASSERT_EQ(control_.searchTally(), QStringLiteral("60 matches · 3 frames"));
    for (const int width : {960, 1024, 1120, 1280, 1440, 1920}) {
        SCOPED_TRACE(width);
        ASSERT_TRUE(laidOutAt(width));
        const QRectF barRect = sceneRect(*bar);
        if (badge->isVisible()) {
            EXPECT_GE(sceneRect(*badge).left(), barRect.right()) << "the badge runs under the query bar";
            EXPECT_LE(sceneRect(*badge).right(), sceneRect(*details).left()) << "the badge runs under the buttons";
        }
        if (width >= 1024) {
            EXPECT_TRUE(badge->isVisible()) << "the badge gave way with room for its symbol";
        }
        if (width >= 1440) {
            EXPECT_TRUE(label->isVisible()) << "the badge dropped its title with room to spare";
        }
    }
}

// The chat window keeps its 960 x 660 points where the screen has room for them, and shrinks to
// the screen where it has not, its title bar and composer inside the screen.
TEST_F(RootViewWindowTest, TheChatWindowFitsTheScreen) {
    struct Case {
        QSize screen;
        QSizeF window;
    };
    for (const auto& c : {Case{{1280, 800}, {960, 660}}, Case{{1024, 640}, {960, 640}}, Case{{900, 600}, {900, 600}}}) {
        SCOPED_TRACE(testing::Message() << c.screen.width() << "x" << c.screen.height());
        window_.resize(c.screen);
        ASSERT_TRUE(eventually([&] { return window_.rootObject()->size() == QSizeF(c.screen); }));
        root_.openChat({}, false);
        QQuickItem* chat = nullptr;
        QQuickItem* close = nullptr;
        QQuickItem* composer = nullptr;
        ASSERT_TRUE(eventually([&] {
            // Once it has come in at its full scale.
            return (chat = item("chat-window")) && (close = item("chat-close")) && (composer = item("chat-composer")) &&
                   item("chatOverlay")->scale() == 1;
        }));
        window_.grabWindow();
        const QRectF screen(QPointF(0, 0), QSizeF(c.screen));
        const QRectF shown = sceneRect(*chat);
        EXPECT_EQ(shown.size(), c.window);
        EXPECT_EQ(shown.center(), screen.center());
        EXPECT_TRUE(screen.contains(sceneRect(*close))) << "the close button is off the screen";
        EXPECT_TRUE(shown.contains(sceneRect(*composer))) << "the composer is cut";
        root_.closeChat();
        ASSERT_TRUE(eventually([&] { return item("chat-window") == nullptr; }));
    }
}

// Live, the overlay is see-through and the query bar stands over whatever the screen shows, here
// a white page: its texts read in both modes, and over a search's still.
TEST_F(RootViewWindowTest, TheQueryBarReadsInBothModesOverAWhiteScreen) {
    QQuickItem* bar = item("queryBar");
    ASSERT_TRUE(bar);
    const auto illegible = [&] {
        // Once the bar has settled at its width for the mode.
        QTest::qWait(100);
        return recall_testing::illegibleTexts(window_.grabWindow(), *bar).join('\n').toStdString();
    };
    ASSERT_TRUE(root_.isLive());
    EXPECT_EQ(illegible(), "") << "search";
    root_.toggleQueryMode();
    ASSERT_EQ(root_.queryMode(), QStringLiteral("ask"));
    EXPECT_EQ(illegible(), "") << "ask";
    root_.toggleQueryMode();
    ASSERT_TRUE(searchInHistory(QStringLiteral("invoice")));
    EXPECT_EQ(illegible(), "") << "a search's tally";
}

// The keyboard goes round the overlay as it lies on the screen, top to bottom and left to right:
// the mode button, the query field, the bar's buttons, the header's, the day summary's, then the
// bottom row's, and on round to the mode button, whichever way it goes. Tab inside the field
// switches the mode and stays there; Shift+Tab leaves it for the mode button.
TEST_F(RootViewWindowTest, TabAndShiftTabGoRoundTheOverlayInTheOrderOfTheScreen) {
    ASSERT_TRUE(searchInHistory(QStringLiteral("invoice")));
    screen_->toggleDaySummary();
    QQuickItem* field = item("queryField");
    QQuickItem* mode = item("queryModeButton");
    QQuickItem* summary = item("daySummaryHost");
    ASSERT_TRUE(field && mode && summary);
    ASSERT_TRUE(eventually([&] { return summary->isVisible() && summary->opacity() == 1; }));
    const auto press = [&](Qt::Key key) {
        QTest::keyClick(&window_, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        return window_.activeFocusItem();
    };

    // Shift+Tab from the field, round to it again: the whole order, backwards.
    field->forceActiveFocus(Qt::TabFocusReason);
    std::vector<QQuickItem*> order{field};
    for (QQuickItem* at = press(Qt::Key_Backtab); at && at != field && order.size() < 200;
         at = press(Qt::Key_Backtab)) {
        order.insert(order.begin(), at);
    }
    ASSERT_EQ(window_.activeFocusItem(), field) << "Shift+Tab did not come round to the field";
    std::string shown;
    for (const auto* control : order) {
        const QRectF at = sceneRect(*control);
        shown += std::to_string(int(at.x())) + "," + std::to_string(int(at.y())) + " ";
    }
    SCOPED_TRACE("in the Tab order, at: " + shown);
    // Read as a round from the field.
    std::rotate(order.begin(), order.end() - 1, order.end());
    ASSERT_GE(order.size(), 2U);
    EXPECT_EQ(order.back(), mode) << "Shift+Tab from the field did not go to the mode button";

    // Each part's controls come in the screen's order after the field, the mode button last.
    const auto firstIn = [&](const QQuickItem* part) {
        const auto at = std::find_if(order.begin(), order.end(), [&](QQuickItem* control) {
            return control == part || part->isAncestorOf(control);
        });
        return at == order.end() ? -1 : int(at - order.begin());
    };
    const std::pair<const char*, const char*> parts[] = {
        {"clear the query", "clearQueryButton"},
        {"open chat", "openChatButton"},
        {"close", "closeOverlayButton"},
        {"details", "detailsButton"},
        {"settings", "settingsButton"},
        {"the day summary", "daySummaryHost"},
        {"recording", "recordingStatus"},
        {"the day-summary button", "daySummaryButton"},
        {"zoom", "zoomStrip"},
        {"the mode button", "queryModeButton"},
    };
    int previous = 0;
    for (const auto& [what, name] : parts) {
        const QQuickItem* part = item(name);
        ASSERT_TRUE(part) << what;
        const int at = firstIn(part);
        EXPECT_GT(at, previous) << what << " is not in its place in the Tab order";
        previous = std::max(previous, at);
    }

    // Tab goes round the same way: from the zoom's last control to the mode button, then to the
    // field, where it switches the mode and stays.
    order[order.size() - 2]->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_EQ(press(Qt::Key_Tab), mode) << "Tab from the bottom row's last control";
    EXPECT_EQ(press(Qt::Key_Tab), field) << "Tab from the mode button";
    const QString before = root_.queryMode();
    EXPECT_EQ(press(Qt::Key_Tab), field);
    EXPECT_NE(root_.queryMode(), before) << "Tab in the field did not switch the mode";
}

// The settings and the chat stand over a dimmed backdrop: the wheel over the backdrop, beside
// the card, moves nothing behind it, as the same wheel with neither up scrubs the timeline.
TEST_F(RootViewWindowTest, TheWheelBesideAFrontPanelLeavesTheTimelineBehindAlone) {
    const QPoint beside(60, 400);
    const auto turnWheel = [&] {
        for (int notch = 0; notch < 3; ++notch) {
            QWheelEvent wheel(beside, window_.mapToGlobal(beside), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(&window_, &wheel);
        }
        QTest::qWait(300);
    };
    ASSERT_TRUE(root_.isLive());
    turnWheel();
    ASSERT_FALSE(root_.isLive()) << "the wheel over the bare screen does not scrub";
    struct Case {
        const char* layer;
        const char* shown;
        std::function<void(bool)> present;
    };
    const Case cases[] = {
        {"settings", "overlaySettingsView", [&](bool open) { settings_.setPresented(open); }},
        {"chat", "chat-window", [&](bool open) { open ? root_.openChat({}, false) : root_.closeChat(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layer);
        root_.setLive(true);
        ASSERT_TRUE(eventually([&] { return root_.isLive(); }));
        c.present(true);
        QQuickItem* shown = nullptr;
        ASSERT_TRUE(eventually([&] { return (shown = item(c.shown)) && shown->isVisible(); }));
        ASSERT_FALSE(sceneRect(*shown).contains(beside));
        turnWheel();
        EXPECT_TRUE(root_.isLive()) << "the wheel over the backdrop scrubbed the timeline behind it";
        c.present(false);
        ASSERT_TRUE(eventually([&] { return item(c.shown) == nullptr; }));
    }
}

// The permission panel is a layer as the others are: it takes the keyboard as it shows over the
// screen, and once every permission is granted and it goes, the keyboard goes on to the query
// field, as when the overlay opens.
TEST_F(RootViewWindowTest, ThePermissionPanelHandsTheKeyboardOnAsItGoes) {
    QQuickItem* field = item("queryField");
    ASSERT_TRUE(field);
    permissionSource_.accessibility = false;
    permissions_.refresh();
    QQuickItem* panel = nullptr;
    ASSERT_TRUE(eventually([&] { return (panel = item("permissionPanel")) && panel->isVisible(); }));
    QQuickItem* check = item("checkPermissionsButton");
    ASSERT_TRUE(check);
    ASSERT_TRUE(eventually([&] {
        auto* focused = window_.activeFocusItem();
        return focused && (focused == panel || panel->isAncestorOf(focused));
    })) << "the panel did not take the keyboard";
    // Tabbed to (the overlay's own Tab goes round the panel's controls).
    check->forceActiveFocus(Qt::TabFocusReason);

    permissionSource_.accessibility = true;
    QTest::keyClick(&window_, Qt::Key_Space);
    ASSERT_TRUE(eventually([&] { return item("permissionPanel") == nullptr; }));
    EXPECT_TRUE(eventually([&] { return window_.activeFocusItem() == field; }))
        << "the keyboard is on "
        << (window_.activeFocusItem() ? window_.activeFocusItem()->metaObject()->className() : "nothing");
}

// The permission panel stands in for the see-through screen, here over a white page: every text
// of its card, its buttons' labels included, reads there.
TEST_F(RootViewWindowTest, ThePermissionPanelReadsOverAWhiteScreen) {
    permissionSource_.accessibility = false;
    permissions_.refresh();
    QQuickItem* panel = nullptr;
    ASSERT_TRUE(eventually([&] { return (panel = item("permissionPanel")) && panel->isVisible(); }));
    // Once it has faded in.
    ASSERT_TRUE(eventually([&] { return panel->parentItem() && panel->parentItem()->opacity() == 1; }));
    QTest::qWait(250);
    EXPECT_EQ(recall_testing::illegibleTexts(window_.grabWindow(), *panel).join('\n').toStdString(), "");
}

// While a permission is missing the panel is the overlay's front layer. Its first control has the
// keyboard, drawn with the ring, as the panel shows and whenever the overlay asks for the keyboard
// again (as it opens); Space presses it. Neither the pointer nor the wheel reaches what lies
// behind: the query bar stays out of reach, and so do the recall screen's buttons and timeline,
// invisible beneath. A control that goes hands the keyboard to the first one left.
TEST_F(RootViewWindowTest, ThePermissionPanelIsTheFrontLayerWithTheKeyboardOnItsFirstControl) {
    QQuickItem* field = item("queryField");
    QQuickItem* settingsButton = chromeButton("settingsButton");
    ASSERT_TRUE(field && settingsButton);
    const QPoint onField = sceneRect(*field).center().toPoint();
    const QPoint onSettingsButton = sceneRect(*settingsButton).center().toPoint();
    permissionSource_.accessibility = false;
    permissions_.refresh();
    QQuickItem* panel = nullptr;
    ASSERT_TRUE(eventually([&] { return (panel = item("permissionPanel")) && panel->isVisible(); }));
    // The screen recording is granted: the first control is the accessibility's "Open Settings".
    // The rows' buttons are the Repeater's, in the item tree alone.
    QQuickItem* openSettings = nullptr;
    const std::function<void(QQuickItem*)> findShown = [&](QQuickItem* under) {
        for (auto* child : under->childItems()) {
            if (child->objectName() == QStringLiteral("openSettingsButton") && child->isVisible()) openSettings = child;
            findShown(child);
        }
    };
    ASSERT_TRUE(eventually([&] {
        findShown(panel);
        return openSettings != nullptr;
    }));
    const auto keyboardOn = [&](QQuickItem* control) {
        return eventually([&] { return window_.activeFocusItem() == control; });
    };
    const auto focusName = [&] {
        auto* focused = window_.activeFocusItem();
        return focused ? focused->metaObject()->className() + std::string(" ") + focused->objectName().toStdString()
                       : std::string("nothing");
    };
    EXPECT_TRUE(keyboardOn(openSettings)) << "as it shows, the keyboard is on " << focusName();
    EXPECT_TRUE(app::focusedFromKeyboard(*openSettings));

    // The overlay opens again with the window's own item holding the keyboard.
    window_.contentItem()->forceActiveFocus();
    root_.focusQuery();
    ASSERT_TRUE(keyboardOn(openSettings)) << "as the overlay opens, the keyboard is on " << focusName();
    EXPECT_TRUE(app::focusedFromKeyboard(*openSettings));
    QTest::keyClick(&window_, Qt::Key_Space);
    EXPECT_TRUE(eventually([&] { return contains(around_, "permission 2"); })) << "Space did not press it";

    QTest::mouseClick(&window_, Qt::LeftButton, {}, onField);
    QTest::mouseClick(&window_, Qt::LeftButton, {}, onSettingsButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(field->hasActiveFocus()) << "a click reached the query field behind the panel";
    EXPECT_EQ(window_.activeFocusItem(), openSettings);
    EXPECT_FALSE(contains(around_, "show settings")) << "a click reached the recall screen's settings button";

    ASSERT_TRUE(root_.isLive());
    for (int notch = 0; notch < 3; ++notch) {
        QWheelEvent wheel(onField, window_.mapToGlobal(onField), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&window_, &wheel);
    }
    QTest::qWait(300);
    EXPECT_TRUE(root_.isLive()) << "the wheel over the panel scrubbed the timeline behind it";

    // Each read of the permissions announces the rows again: a row kept in place keeps its
    // control, so the keyboard stays on the second row's button through reads that change
    // nothing and through one that changes another row (the screen recording, missing now).
    const double accessibilityRow = sceneRect(*openSettings).center().y();
    const QPointer<QQuickItem> accessibilityButton = openSettings;
    permissionSource_.screenRecording = false;
    permissions_.refresh();
    QCoro::waitFor(permissions_.refreshTask());
    QCoreApplication::processEvents();
    EXPECT_EQ(window_.activeFocusItem(), accessibilityButton.data()) << "the keyboard went to " << focusName();

    // A control that goes while it has the keyboard hands it on to the first control left, the
    // screen recording's.
    permissionSource_.accessibility = true;
    permissions_.refresh();
    ASSERT_TRUE(eventually([&] {
        auto* focused = window_.activeFocusItem();
        return focused && focused->objectName() == QStringLiteral("openSettingsButton") &&
               sceneRect(*focused).center().y() < accessibilityRow;
    })) << "the keyboard is on "
        << focusName() << (window_.activeFocusItem() && !window_.activeFocusItem()->isVisible() ? ", hidden" : "");
    EXPECT_TRUE(app::focusedFromKeyboard(*window_.activeFocusItem()));
}

class FailureCardWindowTest : public RootViewWindowTest {
protected:
    FailureCardWindowTest() : RootViewWindowTest(false) {}
};

// With nothing recorded and the daemon down, the failure card stands in for the screen and the
// query field has nothing to search: the overlay's request for the keyboard goes to the card's
// "Try Again", drawn as reached from the keyboard, and Space presses it. Tab goes on from there
// to the query bar, whose field still switches Search and Ask with Tab.
TEST_F(FailureCardWindowTest, TryAgainTakesTheKeyboardWhileTheFailureCardShows) {
    QQuickItem* card = nullptr;
    ASSERT_TRUE(eventually([&] { return (card = item("failureView")) && card->isVisible(); }));
    QQuickItem* tryAgain = item("tryAgainButton");
    QQuickItem* field = item("queryField");
    ASSERT_TRUE(tryAgain && field);
    QSignalSpy pressed(tryAgain, SIGNAL(clicked()));
    // The launch stopped at the daemon: the permissions are not read yet.
    ASSERT_FALSE(permissions_.hasRead());

    root_.focusQuery();
    ASSERT_TRUE(eventually([&] { return window_.activeFocusItem() == tryAgain; }))
        << "the keyboard is on "
        << (window_.activeFocusItem() ? window_.activeFocusItem()->objectName().toStdString() : "nothing");
    EXPECT_TRUE(app::focusedFromKeyboard(*tryAgain));
    QTest::keyClick(&window_, Qt::Key_Space);
    EXPECT_EQ(pressed.count(), 1);

    for (int i = 0; i < 4 && window_.activeFocusItem() != field; ++i) QTest::keyClick(&window_, Qt::Key_Tab);
    ASSERT_EQ(window_.activeFocusItem(), field) << "Tab does not reach the query field from the card";
    QTest::keyClick(&window_, Qt::Key_Tab);
    EXPECT_EQ(window_.activeFocusItem(), field);
    EXPECT_EQ(root_.queryMode(), QStringLiteral("ask"));

    // The card comes up under the empty field (a start that fails while the overlay is open).
    store_.clearSensitiveState();
    ASSERT_TRUE(eventually([&] { return !card->isVisible(); }));
    field->forceActiveFocus(Qt::TabFocusReason);
    root_.reload();
    ASSERT_TRUE(eventually([&] { return card->isVisible(); }));
    EXPECT_EQ(window_.activeFocusItem(), tryAgain);
    field->forceActiveFocus(Qt::TabFocusReason);

    // Something typed keeps the field's keyboard.
    for (const char key : std::string_view("ledger")) QTest::keyClick(&window_, key);
    ASSERT_EQ(control_.searchQuery(), QStringLiteral("ledger"));
    root_.focusQuery();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(window_.activeFocusItem(), field);
}

// The card says why the memory could not be opened over a see-through overlay on a white page:
// every line of it, and its button, reads there.
TEST_F(FailureCardWindowTest, TheFailureCardReadsOverAWhiteScreen) {
    QQuickItem* card = nullptr;
    ASSERT_TRUE(eventually([&] { return (card = item("failureView")) && card->isVisible(); }));
    ASSERT_TRUE(root_.isLive());
    QTest::qWait(200);
    EXPECT_EQ(recall_testing::illegibleTexts(window_.grabWindow(), *card).join('\n').toStdString(), "");
}

}  // namespace
}  // namespace vantorel::app_overlay

#include "vantorel_root_view_controller_test.moc"
