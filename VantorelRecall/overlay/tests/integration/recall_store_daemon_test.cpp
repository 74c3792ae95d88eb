// The recall store and the control model over what the real vantoreld answers: a vault with two sessions, moments two
// hours ago and twenty in the last half hour, each with screen text.
#include "vantorel/common/clock.hpp"
#include "vantorel/recall_testing/private_recording_pause.hpp"
#include "vantorel/overlay/recall_store.hpp"
#include "vantorel/overlay/vantorel_control_model.hpp"

#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/recall_testing/eventually.hpp"
#include "vantorel/shell/vantorel_log.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/fake_capture_helper.hpp"
#include "vantorel/test_support/small_disk.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>
#include <gtest/gtest.h>

namespace vantorel::overlay {
namespace {

namespace fs = std::filesystem;
using recall_client::UnixSocketDaemonClient;

using recall_testing::PrivateRecordingPause;

class RecallStoreDaemonTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto vault = test_support::open_keyring_vault(dataDir());
        const std::vector<std::uint8_t> still(16, 0x5A);
        const std::int64_t now = common::now_ms();
        for (const std::int64_t start : {now - 30 * 60'000, now - 2 * 3'600'000}) {
            if (!seedsMoments()) break;
            auto session = vault->moments().create_session(start);
            ASSERT_TRUE(session) << session.error().text();
            const int count = start > now - 3'600'000 ? 20 : 12;
            for (int i = 0; i < count; ++i) {
                const std::int64_t at = start + i * 2'000;
                auto moment = vault->moments().insert(session->id, at, "image/jpeg", still);
                ASSERT_TRUE(moment) << moment.error().text();
                ASSERT_TRUE(vault->search_index().insert_text_evidence({.session_id = session->id,
                                                                        .moment_id = moment->id,
                                                                        .source = "ocr",
                                                                        .text = "release notes " + std::to_string(at),
                                                                        .started_at_ms = at,
                                                                        .model_version = "test"}));
                times_.push_back(at);
            }
            ASSERT_TRUE(vault->moments().end_session(session->id, start + 60'000));
        }
        std::sort(times_.begin(), times_.end());
        daemon_.emplace(socketPath(), dataDir());
        ASSERT_TRUE(daemon_->wait_until_listening()) << daemon_->error_output();
        client_ = std::make_shared<UnixSocketDaemonClient>(socketPath().string());
    }

    // The daemon stopped and started again over the same vault, with `environment`.
    void restartDaemon(std::map<std::string, std::string> environment) {
        daemon_.reset();
        daemon_.emplace(socketPath(), dataDir(),
                        test_support::DaemonProcess::Options{.environment = std::move(environment)});
        ASSERT_TRUE(daemon_->wait_until_listening()) << daemon_->error_output();
    }

    virtual bool seedsMoments() const { return true; }
    fs::path socketPath() const { return root_.path() / "run" / "vantorel.sock"; }
    fs::path dataDir() const { return root_.path() / "data"; }

    test_support::PrivateKeyringAccount keyring_;
    test_support::TempDir root_;
    std::optional<test_support::DaemonProcess> daemon_;
    std::shared_ptr<UnixSocketDaemonClient> client_;
    std::vector<std::int64_t> times_;
};

TEST_F(RecallStoreDaemonTest, LoadsTheTimelineInOrderWithoutTextAndFollowsTheNewestMoment) {
    const auto full = client_->timeline();
    ASSERT_TRUE(full);
    ASSERT_TRUE(full->front().ocr_text) << "the daemon's reply carries the text the store leaves out";

    RecallStore store(client_);
    QCoro::waitFor(store.loadTimeline(false));
    ASSERT_EQ(store.moments().size(), times_.size()) << store.message().toStdString();
    EXPECT_FALSE(store.failed());
    for (std::size_t i = 0; i < times_.size(); ++i) {
        EXPECT_EQ(store.moments().capturedAtMs(i), times_[i]);
        EXPECT_FALSE(store.moments().at(i).ocr_text);
    }
    ASSERT_EQ(store.sessions().size(), 2u);
    EXPECT_LT(store.sessions()[0].started_at_ms, store.sessions()[1].started_at_ms);
    EXPECT_EQ(store.playheadMs(), times_.back());
    EXPECT_EQ(store.selectedIndex(), store.momentCount() - 1);
    EXPECT_FALSE(store.daySummary().day.empty());
    EXPECT_FALSE(store.summaryHistory().empty());

    // An idle refresh applies nothing.
    const auto revision = store.timelineRevision();
    QSignalSpy moments(&store, &RecallStore::momentsChanged);
    QCoro::waitFor(store.refreshTimeline(false));
    EXPECT_EQ(store.timelineRevision(), revision);
    EXPECT_EQ(moments.count(), 0);

    store.select(0);
    EXPECT_EQ(store.playheadMs(), times_.front());
    ASSERT_TRUE(store.selectLoaded(QString::fromStdString(std::string(store.moments().id(3)))));
    EXPECT_EQ(store.selectedIndex(), 3);
    QCoro::waitFor(store.openMoment(QStringLiteral("no-such-moment")));
    EXPECT_EQ(store.playheadMs(), times_.back()) << store.message().toStdString();
}

// Windows and pages smaller than the vault, on the daemon's own windowed listings: they add up to
// the whole timeline, and a moment opened from the oldest page is selected once it arrives.
TEST_F(RecallStoreDaemonTest, SmallWindowsAddUpToTheWholeTimeline) {
    RecallStore store(client_, TimelinePaging{.newestWindow = 21, .olderPage = 4});
    QCoro::waitFor(store.loadTimeline(false));
    ASSERT_TRUE(recall_testing::eventually([&] { return !store.isFillingOlderMoments(); }));
    ASSERT_EQ(store.moments().size(), times_.size()) << store.message().toStdString();
    for (std::size_t i = 0; i < times_.size(); ++i) EXPECT_EQ(store.moments().capturedAtMs(i), times_[i]);
    const auto oldest = QString::fromStdString(std::string(store.moments().id(0)));

    QCoro::waitFor(store.openMoment(oldest));
    ASSERT_TRUE(recall_testing::eventually([&] { return !store.isFillingOlderMoments(); }));
    EXPECT_EQ(store.moments().size(), times_.size());
    EXPECT_EQ(store.playheadMs(), times_.front());
}

// A moment opened that the store does not hold stands for itself from the start: until its listing
// arrives nothing is selected in its place (neither the moment shown before nor the newest one a
// window brings), and one the whole listing does not hold is said to be gone.
TEST_F(RecallStoreDaemonTest, AnOpenedMomentNotYetHeldLetsNoOtherMomentStandInForIt) {
    std::string oldest;
    std::string newest;
    {
        RecallStore lister(client_);
        QCoro::waitFor(lister.loadTimeline(false));
        ASSERT_EQ(lister.moments().size(), times_.size());
        oldest = lister.moments().id(0);
        newest = lister.moments().id(times_.size() - 1);
    }
    const TimelinePaging smallPages{.newestWindow = 21, .olderPage = 4};
    const struct {
        const char* why;
        TimelinePaging paging;
        std::string opened;
        std::string shown;
    } cases[] = {
        {"in the newest window", {}, oldest, oldest},
        {"on the last page of a fill", smallPages, oldest, oldest},
        {"in no window", {}, "no-such-moment", newest},
        {"in no page of a fill", smallPages, "no-such-moment", newest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        RecallStore store(client_, c.paging);
        std::vector<std::string> selections;
        QObject::connect(&store, &RecallStore::playheadChanged, &store, [&] {
            const auto selected = store.selectedMoment();
            std::string id = selected ? selected->id : "";
            if (selections.empty() || selections.back() != id) selections.push_back(std::move(id));
        });
        QSignalSpy notFound(&store, &RecallStore::momentNotFound);
        QCoro::waitFor(store.openMoment(QString::fromStdString(c.opened)));
        ASSERT_TRUE(recall_testing::eventually([&] { return !store.isFillingOlderMoments(); }));
        EXPECT_FALSE(store.isOpeningMoment());
        EXPECT_EQ(selections, (std::vector<std::string>{"", c.shown}));
        EXPECT_EQ(notFound.count(), c.shown == c.opened ? 0 : 1);
    }

    // Moving on while the fill still looks for the moment: the playhead stays where it was put.
    RecallStore store(client_, TimelinePaging{.newestWindow = 21, .olderPage = 1});
    QObject::connect(
        &store, &RecallStore::momentsChanged, &store, [&] { store.select(times_.back()); }, Qt::SingleShotConnection);
    QSignalSpy notFound(&store, &RecallStore::momentNotFound);
    QCoro::waitFor(store.openMoment(QString::fromStdString(oldest)));
    ASSERT_TRUE(recall_testing::eventually([&] { return !store.isFillingOlderMoments(); }));
    EXPECT_EQ(store.moments().size(), times_.size());
    EXPECT_EQ(store.playheadMs(), times_.back()) << "the fill took the playhead back to the moment left behind";
    EXPECT_FALSE(store.isOpeningMoment());
    EXPECT_EQ(notFound.count(), 0);
}

// Moving on while the newest window is read for an opened moment, one the store held or one recorded
// after its listing: the window leaves the playhead where the user put it.
TEST_F(RecallStoreDaemonTest, MovingOnWhileTheNewestWindowIsReadKeepsThePlayheadWhereTheUserPutIt) {
    RecallStore store(client_);
    QCoro::waitFor(store.loadTimeline(false));
    ASSERT_EQ(store.moments().size(), times_.size());
    const std::string held(store.moments().id(3));
    std::string later;
    {
        const auto vault = test_support::open_keyring_vault(dataDir());
        auto session = vault->moments().create_session(common::now_ms() - 100);
        ASSERT_TRUE(session) << session.error().text();
        auto moment =
            vault->moments().insert(session->id, common::now_ms(), "image/jpeg", std::vector<std::uint8_t>(16));
        ASSERT_TRUE(moment) << moment.error().text();
        later = moment->id;
    }
    for (const auto& opened : {held, later}) {
        SCOPED_TRACE(opened);
        QSignalSpy notFound(&store, &RecallStore::momentNotFound);
        auto opening = store.openMoment(QString::fromStdString(opened));
        store.select(times_.front());
        QCoro::waitFor(std::move(opening));
        EXPECT_EQ(store.playheadMs(), times_.front()) << "the window took the playhead back to the moment left";
        EXPECT_FALSE(store.isOpeningMoment());
        EXPECT_EQ(notFound.count(), 0);
    }
}

class RecallStoreEmptyVaultTest : public RecallStoreDaemonTest {
protected:
    bool seedsMoments() const override { return false; }
};

TEST_F(RecallStoreEmptyVaultTest, NothingRecordedPutsNoDayIntoTheSummaryHistory) {
    RecallStore store(client_);
    QCoro::waitFor(store.loadTimeline(false));
    ASSERT_TRUE(store.moments().empty()) << store.message().toStdString();
    EXPECT_EQ(store.playheadMs(), 0);
    EXPECT_TRUE(store.summaryHistory().empty()) << "the epoch's day is no day of the history";
    EXPECT_EQ(store.daySummary().day_start_ms, 0);
    EXPECT_FALSE(store.summaryHistoryHasMore());
}

TEST_F(RecallStoreDaemonTest, DeletingTheLastHourTakesItsMomentsOffTheTimeline) {
    RecallStore store(client_);
    QCoro::waitFor(store.loadTimeline(false));
    ASSERT_EQ(store.moments().size(), 32u);
    const auto cleared = client_->clearHistory(recall_client::HistoryScope::lastHour);
    ASSERT_TRUE(cleared) << cleared.error().description();
    // A refresh alone asks from the 20th-newest moment on, finds nothing left and changes nothing.
    QCoro::waitFor(store.refreshTimeline(true));
    EXPECT_EQ(store.moments().size(), 32u);
    QCoro::waitFor(store.reloadAfterHistoryCleared());
    ASSERT_EQ(store.moments().size(), 12u);
    EXPECT_EQ(store.moments().capturedAtMs(store.moments().size() - 1), times_[11]);
    EXPECT_LE(store.playheadMs(), store.timelineBounds().endMs);
}

// History deleted behind the overlay's back: the search keeps its hits until the store lists the
// timeline again, and then keeps only those on moments that are left, the selection on its frame.
TEST_F(RecallStoreDaemonTest, ASearchDropsItsHitsOnMomentsTheStoreLearnsWereDeleted) {
    RecallStore store(client_);
    PrivateRecordingPause userPause;
    VantorelControlModel model(client_, userPause.pause);
    model.followDeletionsOf(store);
    QCoro::waitFor(store.loadTimeline(false));
    model.setSearchQuery(QStringLiteral("release notes"));
    ASSERT_TRUE(QCoro::waitFor(model.search())) << model.message().toStdString();
    ASSERT_EQ(model.searchSession()->frames.size(), 32u);
    // The sixth-oldest moment, recorded two hours ago.
    const auto kept = model.searchSession()->frames[26];
    ASSERT_EQ(kept.capturedAtMs, times_[5]);
    ASSERT_TRUE(model.selectFrame(26));

    const auto cleared = client_->clearHistory(recall_client::HistoryScope::lastHour);
    ASSERT_TRUE(cleared) << cleared.error().description();
    // The refresh's reply from the 20th-newest moment on is empty: the store learns nothing.
    QCoro::waitFor(store.refreshTimeline(true));
    EXPECT_EQ(model.searchSession()->frames.size(), 32u);

    QCoro::waitFor(store.reloadAfterHistoryCleared());
    ASSERT_EQ(store.moments().size(), 12u);
    ASSERT_TRUE(model.hasSearchSession());
    const auto& session = *model.searchSession();
    ASSERT_EQ(session.frames.size(), 12u);
    for (const auto& frame : session.frames) EXPECT_TRUE(store.moments().find(frame.momentId)) << frame.momentId;
    EXPECT_EQ(session.selectedFrame()->momentId, kept.momentId);
    EXPECT_EQ(model.searchPosition(), "7/12");
    EXPECT_EQ(model.searchTally(), QString::fromUtf8("12 matches · 12 frames"));

    // Neither the search nor the day summaries name anything once everything is deleted.
    ASSERT_FALSE(store.summaryHistory().empty());
    ASSERT_TRUE(client_->clearHistory(recall_client::HistoryScope::all));
    QCoro::waitFor(store.reloadAfterHistoryCleared());
    EXPECT_TRUE(store.moments().empty());
    EXPECT_FALSE(model.hasSearchSession());
    EXPECT_TRUE(store.summaryHistory().empty());
    EXPECT_EQ(store.daySummary().day_start_ms, 0);
}

TEST_F(RecallStoreDaemonTest, RepliesAfterClearingAreDroppedAndAStoppedDaemonChangesNothing) {
    RecallStore store(client_);
    auto load = store.loadTimeline(false);
    store.clearSensitiveState();
    QCoro::waitFor(std::move(load));
    EXPECT_TRUE(store.moments().empty());
    EXPECT_TRUE(store.summaryHistory().empty());
    EXPECT_EQ(store.playheadMs(), 0);

    QCoro::waitFor(store.loadTimeline(false));
    ASSERT_EQ(store.moments().size(), 32u);
    daemon_->signal(SIGTERM);
    ASSERT_TRUE(daemon_->wait_for_exit().exited);
    QCoro::waitFor(store.loadTimeline(false));
    EXPECT_EQ(store.moments().size(), 32u);
    EXPECT_FALSE(store.failed());
    store.reportFailure(QStringLiteral("Vantorel could not start"));
    EXPECT_EQ(store.message(), "Vantorel could not start");
}

TEST_F(RecallStoreDaemonTest, TheControlModelSearchesTheScreenText) {
    PrivateRecordingPause userPause;
    VantorelControlModel model(client_, userPause.pause);
    model.setSearchQuery(QStringLiteral("  \n "));
    EXPECT_FALSE(QCoro::waitFor(model.search()));
    EXPECT_TRUE(model.message().isEmpty());

    model.setSearchQuery(QStringLiteral(" release notes "));
    const auto frame = QCoro::waitFor(model.search());
    ASSERT_TRUE(frame) << model.message().toStdString();
    EXPECT_EQ(frame->capturedAtMs, model.searchSession()->frames.front().capturedAtMs);
    EXPECT_EQ(model.searchQuery(), " release notes ");
    EXPECT_FALSE(model.isSearching());
    EXPECT_EQ(model.selectFrame(-1), std::nullopt);
    EXPECT_EQ(model.selectFrame(static_cast<int>(model.searchSession()->frames.size())), std::nullopt);
    QSignalSpy changes(&model, &VantorelControlModel::searchChanged);
    EXPECT_TRUE(model.selectFrame(0));
    EXPECT_EQ(changes.count(), 0);

    model.setSearchQuery(QStringLiteral("zebrafish"));
    EXPECT_FALSE(QCoro::waitFor(model.search()));
    EXPECT_FALSE(model.hasSearchSession());
    const auto noHit = QString::fromUtf8("No moments matched “zebrafish”.");
    EXPECT_EQ(model.searchNotice(), noHit);
    EXPECT_TRUE(model.message().isEmpty()) << "finding nothing is an answer, not a failure";
    // The answer stays while other requests succeed, until the query changes or is dismissed.
    QCoro::waitFor(model.refreshStatus());
    ASSERT_TRUE(model.status());
    EXPECT_EQ(model.searchNotice(), noHit);
    model.setSearchQuery(QStringLiteral("zebrafish"));
    EXPECT_EQ(model.searchNotice(), noHit);
    model.setSearchQuery(QStringLiteral("zebrafis"));
    EXPECT_TRUE(model.searchNotice().isEmpty());
    model.setSearchQuery(QStringLiteral("zebrafish"));
    EXPECT_FALSE(QCoro::waitFor(model.search()));
    model.dismissSearch();
    EXPECT_TRUE(model.searchNotice().isEmpty());

    // A pasted page is told apart from finding nothing, in the daemon's words.
    model.setSearchQuery(QStringLiteral("release notes ").repeated(100));
    EXPECT_FALSE(QCoro::waitFor(model.search()));
    EXPECT_FALSE(model.hasSearchSession());
    EXPECT_TRUE(model.searchNotice().isEmpty());
    EXPECT_TRUE(model.message().startsWith(QStringLiteral("the search is too long: search for at most")))
        << model.message().toStdString();
    model.dismissSearch();

    model.setSearchQuery(QStringLiteral("release"));
    auto late = model.search();
    model.clearSensitiveState();
    EXPECT_FALSE(QCoro::waitFor(std::move(late)));
    EXPECT_FALSE(model.hasSearchSession());
    EXPECT_FALSE(model.isSearching());
}

TEST_F(RecallStoreDaemonTest, TheControlModelFollowsTheRecordingStateAndShowsAnUnreachableDaemon) {
    PrivateRecordingPause userPause;
    VantorelControlModel model(client_, userPause.pause);
    QCoro::waitFor(model.refreshStatus());
    ASSERT_TRUE(model.status()) << model.message().toStdString();
    EXPECT_EQ(model.status()->recordingState, recall_client::DaemonRecordingState::idle);
    EXPECT_TRUE(model.canToggleRecording());

    daemon_->signal(SIGTERM);
    ASSERT_TRUE(daemon_->wait_for_exit().exited);
    EXPECT_FALSE(QCoro::waitFor(model.ensureRecording()));
    EXPECT_FALSE(model.status());
    EXPECT_TRUE(model.message().startsWith("Could not reach vantoreld: ")) << model.message().toStdString();
    EXPECT_FALSE(model.isChangingRecording());
    EXPECT_FALSE(QCoro::waitFor(model.toggleRecording()));
    EXPECT_TRUE(model.canToggleRecording());
}

// A start says once how it went, and one that finds the recording running says nothing. Two
// asked at once (the launch's and the keep-alive's) are one start.
TEST_F(RecallStoreDaemonTest, AStartIsLoggedOnceWithHowItWent) {
    const std::vector<std::uint8_t> still(16, 0x5A);
    ASSERT_NO_FATAL_FAILURE(restartDaemon(test_support::fake_recording_environment(root_.path() / "helper", still)));
    shell::VantorelLog::install(root_.path() / "logs");
    const auto lines = [] {
        const auto log = shell::VantorelLog::recentText(shell::VantorelLog::rotationBytes);
        std::vector<std::string> found;
        std::istringstream in(log);
        for (std::string line; std::getline(in, line);) {
            if (line.find("ensureRecording") != std::string::npos) found.push_back(line);
        }
        return found;
    };
    PrivateRecordingPause userPause;
    VantorelControlModel model(client_, userPause.pause);
    auto launch = model.ensureRecording();
    auto keepAlive = model.ensureRecording();
    ASSERT_TRUE(QCoro::waitFor(std::move(launch))) << model.message().toStdString();
    EXPECT_TRUE(QCoro::waitFor(std::move(keepAlive)));
    ASSERT_EQ(lines().size(), 1u) << ::testing::PrintToString(lines());
    EXPECT_EQ(daemon_->error_output().find("record_start: already recording"), std::string::npos)
        << "the second asked the daemon to start too";
    EXPECT_TRUE(lines().front().ends_with("[info] [app] ensureRecording: capture started, state=waiting") ||
                lines().front().ends_with("[info] [app] ensureRecording: capture started, state=recording"))
        << lines().front();
    EXPECT_TRUE(QCoro::waitFor(model.ensureRecording()));
    EXPECT_EQ(lines().size(), 1u) << ::testing::PrintToString(lines());
}

// A user's pause survives every automatic start, also in a later run, until the user resumes.
TEST_F(RecallStoreDaemonTest, AUsersPauseHoldsAgainstEnsureRecordingUntilTheUserResumes) {
    const std::vector<std::uint8_t> still(16, 0x5A);
    ASSERT_NO_FATAL_FAILURE(restartDaemon(test_support::fake_recording_environment(root_.path() / "helper", still)));
    using State = recall_client::DaemonRecordingState;
    PrivateRecordingPause userPause;
    auto& settings = userPause.settings;
    auto& pause = userPause.pause;

    VantorelControlModel model(client_, pause);
    EXPECT_TRUE(QCoro::waitFor(model.ensureRecording())) << model.message().toStdString();
    ASSERT_TRUE(QCoro::waitFor(model.toggleRecording())) << model.message().toStdString();
    EXPECT_EQ(model.status()->recordingState, State::idle);
    EXPECT_FALSE(QCoro::waitFor(model.ensureRecording()));
    EXPECT_EQ(model.status()->recordingState, State::idle);

    VantorelControlModel nextRun(client_, pause);
    EXPECT_FALSE(QCoro::waitFor(nextRun.ensureRecording()));
    EXPECT_EQ(nextRun.status()->recordingState, State::idle);
    ASSERT_TRUE(QCoro::waitFor(nextRun.toggleRecording())) << nextRun.message().toStdString();
    EXPECT_NE(nextRun.status()->recordingState, State::idle);
    EXPECT_FALSE(pause.isPaused());
    EXPECT_FALSE(settings.contains(UserRecordingPause::defaultStorageKey));
}

// A helper that fails once it records ends the session with the daemon's reason on show: no
// automatic start hides it behind a waiting state, and a click starts the recording again.
TEST_F(RecallStoreDaemonTest, AHelperThatFailsWhileRecordingLeavesItsReasonUntilTheUserStartsAgain) {
    const auto helper = test_support::write_fake_capture_helper(root_.path(), R"sh(
echo '{"event":"ready","display_id":1,"width":64,"height":48}'
if [ -e "$dir/started-once" ]; then while IFS= read -r line; do case "$line" in *'"stop"'*) break ;; esac; done; echo '{"event":"stopped"}'; exit 0; fi
touch "$dir/started-once"
read -r list
while [ ! -e "$dir/fail-now" ]; do sleep 0.05; done
echo '{"event":"failed","code":"capture","message":"the display went away"}'
exit 1
)sh");
    ASSERT_NO_FATAL_FAILURE(restartDaemon({{"VANTOREL_CAPTURE_SHIM", helper.string()}}));
    using State = recall_client::DaemonRecordingState;
    PrivateRecordingPause userPause;
    VantorelControlModel model(client_, userPause.pause);

    EXPECT_TRUE(QCoro::waitFor(model.ensureRecording())) << model.message().toStdString();
    std::ofstream(root_.path() / "fail-now").flush();
    ASSERT_TRUE(recall_testing::eventually([&] {
        QCoro::waitFor(model.refreshStatus());
        return model.status() && model.status()->recordingState == State::failed;
    }));
    const std::string why = "recording stopped: the capture helper failed: the display went away";
    EXPECT_EQ(model.message().toStdString(), why);
    EXPECT_FALSE(model.isCaptureSessionActive());
    EXPECT_FALSE(QCoro::waitFor(model.ensureRecording()));
    EXPECT_EQ(model.status()->recordingState, State::failed);
    EXPECT_EQ(model.message().toStdString(), why);

    ASSERT_TRUE(QCoro::waitFor(model.toggleRecording())) << model.message().toStdString();
    EXPECT_TRUE(model.isCaptureSessionActive());
    EXPECT_TRUE(model.message().isEmpty()) << model.message().toStdString();
    EXPECT_FALSE(userPause.pause.isPaused());
}

// A start the daemon refuses leaves its own state on show, not the waiting put up while it was asked,
// so the button and the banner's Retry offer, and send, a start again rather than a stop.
TEST_F(RecallStoreDaemonTest, ARefusedStartShowsTheDaemonsStateAndTheNextClickStartsAgain) {
    const auto helper = test_support::write_fake_capture_helper(root_.path(), test_support::kFailingFakeHelper);
    ASSERT_NO_FATAL_FAILURE(restartDaemon({{"VANTOREL_CAPTURE_SHIM", helper.string()}}));
    using State = recall_client::DaemonRecordingState;
    PrivateRecordingPause userPause;
    auto& pause = userPause.pause;
    VantorelControlModel model(client_, pause);

    EXPECT_FALSE(QCoro::waitFor(model.ensureRecording()));
    const auto refusal = model.message();
    ASSERT_FALSE(refusal.isEmpty());
    for (int click = 1; click <= 2; ++click) {
        SCOPED_TRACE(click);
        ASSERT_TRUE(model.status());
        EXPECT_EQ(model.status()->recordingState, State::idle);
        EXPECT_FALSE(model.isCaptureSessionActive());
        EXPECT_FALSE(model.isChangingRecording());
        EXPECT_FALSE(QCoro::waitFor(model.toggleRecording())) << "a stop would have succeeded";
        EXPECT_EQ(model.message().toStdString(), refusal.toStdString());
        EXPECT_FALSE(pause.isPaused());
    }
}

// The control model over a daemon recording onto a small disk of the test's own.
class ControlModelOnAFullDiskTest : public ::testing::Test {
protected:
    using State = recall_client::DaemonRecordingState;
    static constexpr std::uint64_t kMiB = 1024 * 1024;

    void SetUp() override {
        if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
        const std::vector<std::uint8_t> still(16, 0x5A);
        daemon.emplace(socket, root.path() / "disk" / "data",
                       test_support::DaemonProcess::Options{
                           .environment = test_support::fake_recording_environment(root.path() / "helper", still)});
        ASSERT_TRUE(daemon->wait_until_listening()) << daemon->error_output();
        model.emplace(std::make_shared<UnixSocketDaemonClient>(socket.string()), pause);
    }

    bool stateBecomes(const std::function<bool(State)>& holds) {
        return recall_testing::eventually([&] {
            QCoro::waitFor(model->refreshStatus());
            return model->status() && holds(model->status()->recordingState);
        });
    }

    test_support::PrivateKeyringAccount keyring;
    test_support::TempDir root;
    const test_support::SmallDisk disk{root.path() / "disk", 160 * kMiB};
    const fs::path socket = root.path() / "run" / "vantorel.sock";
    std::optional<test_support::DaemonProcess> daemon;
    PrivateRecordingPause userPause;
    UserRecordingPause& pause = userPause.pause;
    std::optional<VantorelControlModel> model;
};

// Recording onto a disk that fills up: the failed capture says why, and a resume while the space
// is still short answers with that reason instead of leaving a bare failed state behind. Clicking
// again asks for the start again, and the session goes on by itself once the space is back.
TEST_F(ControlModelOnAFullDiskTest, AFailedCaptureSaysWhyAndAResumeWhileTheSpaceIsShortIsRefused) {
    ASSERT_TRUE(QCoro::waitFor(model->ensureRecording())) << model->message().toStdString();

    ASSERT_TRUE(disk.fill_leaving(16 * kMiB));
    ASSERT_TRUE(stateBecomes([](State state) { return state == State::failed; }));
    EXPECT_TRUE(model->message().startsWith("recording paused: ")) << model->message().toStdString();
    EXPECT_EQ(model->message().toStdString(), model->status()->lastError.value_or(""));
    for (int click = 1; click <= 2; ++click) {
        SCOPED_TRACE(click);
        EXPECT_FALSE(QCoro::waitFor(model->toggleRecording())) << "a stop would have succeeded";
        EXPECT_TRUE(model->message().startsWith("recording paused: ")) << model->message().toStdString();
        EXPECT_FALSE(model->isChangingRecording());
        ASSERT_TRUE(model->status());
        EXPECT_EQ(model->status()->recordingState, State::failed);
        EXPECT_FALSE(pause.isPaused());
    }

    disk.unfill();
    ASSERT_TRUE(stateBecomes([](State state) { return state == State::waiting || state == State::recording; }));
    EXPECT_TRUE(model->message().isEmpty()) << model->message().toStdString();
}

// A start on a disk short of space says why, and the session it began waits as a paused one
// does: a retry meanwhile is refused with the reason, and once space returns it records by
// itself, with no retry asked of the user.
TEST_F(ControlModelOnAFullDiskTest, AStartOnAFullDiskSaysWhyAndRecordsByItselfOnceSpaceReturns) {
    ASSERT_TRUE(disk.fill_leaving(16 * kMiB));
    EXPECT_FALSE(QCoro::waitFor(model->ensureRecording()));
    EXPECT_TRUE(model->message().startsWith("recording paused: ")) << model->message().toStdString();
    EXPECT_FALSE(model->isChangingRecording());
    ASSERT_TRUE(stateBecomes([](State state) { return state == State::failed; }));
    EXPECT_TRUE(model->message().startsWith("recording paused: ")) << model->message().toStdString();
    EXPECT_FALSE(QCoro::waitFor(model->toggleRecording())) << "a retry while the space is short claimed to record";
    EXPECT_TRUE(model->message().startsWith("recording paused: ")) << model->message().toStdString();
    EXPECT_EQ(model->status()->recordingState, State::failed);

    disk.unfill();
    ASSERT_TRUE(stateBecomes([](State state) { return state == State::waiting || state == State::recording; }));
    EXPECT_TRUE(model->message().isEmpty()) << model->message().toStdString();
    EXPECT_TRUE(model->isCaptureSessionActive());
    EXPECT_FALSE(pause.isPaused());
}

}  // namespace
}  // namespace vantorel::overlay
