// The delegate's screen lock, unlock, sleep and wake handlers and the tray item's actions, against
// an in-test daemon on the test's supervisor's socket that records every request and answers on
// the real wire.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtGui/QScreen>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

#include <optional>

#include <nlohmann/json.hpp>

#include "vantorel/recall_testing/private_recording_pause.hpp"
#include "vantorel/app/app_delegate.hpp"
#include "vantorel/app_supervision/daemon_supervisor.hpp"
#include "vantorel/app/menu_bar.hpp"
#include "vantorel/recall/recall_text_files.hpp"
#include "vantorel/common/environment.hpp"
#include "vantorel/shell/client_call.hpp"
#include "vantorel/shell/notification_bus.hpp"
#include "vantorel/shell/vantorel_log.hpp"
#include "vantorel/summaries/summary_export_file_store.hpp"
#include "vantorel/test_support/fake_daemon.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/recall_testing/eventually.hpp"

namespace vantorel::app {
namespace {

using nlohmann::json;
using recall_client::testing::FakeDaemon;
using recall_client::testing::success_line;
using recall_client::testing::write_bytes;
using shell::NotificationBus;

// The menu's rows a user sees, in order, a separator as "-".
QStringList rows(const QMenu& menu) {
    QStringList titles;
    for (const auto* action : menu.actions()) {
        if (action->isVisible()) titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return titles;
}

QAction* row(const QMenu& menu, const QString& title) {
    for (auto* action : menu.actions()) {
        if (action->text() == title) return action;
    }
    ADD_FAILURE() << "no row " << title.toStdString();
    return nullptr;
}

// The application's log is one per process: here it is installed before any test, in a log folder
// of the program's own.
class PrivateApplicationEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { shell::VantorelLog::install(directory_.path() / "logs"); }

private:
    test_support::TempDir directory_;
};
[[maybe_unused]] const auto* const privateApplication =
    ::testing::AddGlobalTestEnvironment(new PrivateApplicationEnvironment);

// The supervisor of the application's daemon, over the in-test daemon's socket.
SupervisorConfiguration supervising(const std::string& socketPath) {
    auto configuration = SupervisorConfiguration::forThisApplication(common::Environment::of_this_process());
    configuration.paths.socketPath = socketPath;
    return configuration;
}

class SessionEventsTest : public ::testing::Test {
protected:
    explicit SessionEventsTest(FakeDaemon::Handler handler = answerEverything) : daemon_(std::move(handler)) {}
    // A pause's removal of the opened texts may still run on the pool, over the fixture's files.
    ~SessionEventsTest() override { supervisor_.calls().waitForDone(); }

    static void answerEverything(int fd, const std::string& line) {
        const auto type = json::parse(line).value("type", "");
        write_bytes(
            fd, success_line(type == "clear_history" ? json{{"deleted", 12}, {"scope", "last_hour"}} : json::object()));
    }

    // The type and reason of each capture request received, in order.
    std::vector<std::pair<std::string, std::string>> requests() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& line : daemon_.requests()) {
            const auto request = json::parse(line);
            const auto type = request.value("type", "");
            if (type.starts_with("record_") || type == "clear_history")
                out.emplace_back(type, request.value("reason", ""));
        }
        return out;
    }
    [[nodiscard]] bool waitForRequests(std::size_t count) const {
        return QTest::qWaitFor([&] { return requests().size() >= count; });
    }

    FakeDaemon daemon_;
    recall_testing::PrivateRecordingPause userPause_;
    DaemonSupervisor supervisor_{supervising(daemon_.path())};
    VantorelMenuBar menuBar_{supervisor_, userPause_.pause};
    test_support::TempDir runtime_;
    summaries::SummaryExportFileStore exports_{runtime_.path()};
    recall::RecallTextFiles openedTexts_{runtime_.path()};
    NotificationBus bus_;
};

TEST_F(SessionEventsTest, LockAndSleepPauseWithTheirReasonsAndEveryResumeIsPosted) {
    VantorelAppDelegate delegate(supervisor_, exports_, openedTexts_, bus_);
    auto& supervisor = supervisor_;
    QSignalSpy suspended(&bus_, &NotificationBus::systemSessionWillSuspend);
    QSignalSpy resumed(&bus_, &NotificationBus::systemSessionDidResume);

    // Unlock with no lock before it: the flag is cleared and did-resume posted all the same.
    supervisor.isSuspendedForSystemLock = true;
    delegate.sessionUnlocked();
    EXPECT_FALSE(supervisor.isSuspendedForSystemLock);
    EXPECT_EQ(resumed.count(), 1);

    struct Case {
        const char* what;
        std::function<void()> pause;
        std::function<void()> resume;
        const char* reason;
    };
    const Case cases[] = {
        {"screen saver", [&] { delegate.screenSaverActiveChanged(true); },
         [&] { delegate.screenSaverActiveChanged(false); }, "lock"},
        {"logind session", [&] { delegate.sessionLocked(); }, [&] { delegate.sessionUnlocked(); }, "lock"},
        {"sleep", [&] { delegate.prepareForSleep(true); }, [&] { delegate.prepareForSleep(false); }, "sleep"},
    };
    std::size_t sent = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        const int suspendedBefore = suspended.count();
        const int resumedBefore = resumed.count();
        test.pause();
        EXPECT_EQ(suspended.count(), suspendedBefore + 1);
        EXPECT_TRUE(supervisor.isSuspendedForSystemLock);
        ASSERT_TRUE(waitForRequests(++sent));
        EXPECT_EQ(requests().back(), std::make_pair(std::string("record_stop"), std::string(test.reason)));
        test.resume();
        EXPECT_EQ(resumed.count(), resumedBefore + 1);
        EXPECT_FALSE(supervisor.isSuspendedForSystemLock);
        EXPECT_TRUE(
            recall_testing::holdsThroughout([&] { return requests().size() == sent; }, std::chrono::milliseconds(50)))
            << "a resume sends nothing to the daemon";
    }

    // Screens sleep, then the system sleeps: two pauses, two requests, no counting.
    delegate.prepareForSleep(true);
    delegate.prepareForSleep(true);
    EXPECT_TRUE(waitForRequests(sent + 2));
    EXPECT_EQ(suspended.count(), 5);
}

TEST_F(SessionEventsTest, TheTrayTogglesCaptureAndDeletesTheLastHour) {
    auto& menuBar = menuBar_;
    menuBar.install();
    QMenu* menu = menuBar.menu();
    menuBar.install();
    EXPECT_EQ(menuBar.menu(), menu) << "a second install only refreshes";
    EXPECT_EQ(rows(*menu), (QStringList{"Open Vantorel", "Settings…", "-", "Resume Capture", "Delete Last Hour", "-",
                                        "Quit Vantorel"}));
    EXPECT_EQ(menuBar.toolTip(), QStringLiteral("Vantorel is paused · press Ctrl+Shift+Space to open"));

    // The overlay reads the status after each request and tells the tray what it now holds; here
    // the daemon did what it was asked.
    menuBar.captureChanged = [&menuBar] {
        menuBar.setCaptureState(menuBar.isRecording() ? CaptureSession::none : CaptureSession::recording, {});
    };
    menuBar.toggleCapture();
    ASSERT_TRUE(QTest::qWaitFor([&] { return menuBar.isRecording(); }));
    EXPECT_EQ(rows(*menu)[3], QStringLiteral("Pause Capture"));
    EXPECT_EQ(menuBar.toolTip(), QStringLiteral("Vantorel is recording · press Ctrl+Shift+Space to open"));
    menuBar.setShortcutText(QStringLiteral("Alt+Space"));
    EXPECT_EQ(menuBar.toolTip(), QStringLiteral("Vantorel is recording · press Alt+Space to open"));
    // A session waiting for its first still says so, as the overlay does, and offers its pause.
    menuBar.setCaptureState(CaptureSession::waiting, {});
    EXPECT_EQ(menuBar.toolTip(), QStringLiteral("Vantorel is waiting to record · press Alt+Space to open"));
    EXPECT_EQ(rows(*menu)[3], QStringLiteral("Pause Capture"));
    menuBar.setCaptureState(CaptureSession::recording, {});
    menuBar.toggleCapture();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menuBar.isRecording(); }));
    EXPECT_EQ(rows(*menu)[3], QStringLiteral("Resume Capture"));

    menuBar.captureChanged = nullptr;

    menuBar.deleteLastHour();
    ASSERT_TRUE(QTest::qWaitFor([] {
        return shell::VantorelLog::recentText(4096).find("[info] [menu] deleted 12 moments from the last hour") !=
               std::string::npos;
    }));
    EXPECT_EQ(requests(), (std::vector<std::pair<std::string, std::string>>{
                              {"record_start", ""}, {"record_stop", "menu"}, {"clear_history", ""}}));

    QSignalSpy quit(&menuBar, &VantorelMenuBar::quitRequested);
    int settingsOpened = 0;
    menuBar.openSettings = [&settingsOpened] { ++settingsOpened; };
    row(*menu, QStringLiteral("Settings…"))->trigger();
    row(*menu, QStringLiteral("Quit Vantorel"))->trigger();
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(quit.count(), 1);
}

class RefusingDaemonTest : public SessionEventsTest {
protected:
    RefusingDaemonTest()
        : SessionEventsTest([](int fd, const std::string&) {
              write_bytes(
                  fd, json{{"protocol_version", 12}, {"ok", false}, {"error", "capture is unavailable"}}.dump() + "\n");
          }) {}
};

// A resume the daemon refused is logged and told where a tray user looks: the tooltip, which a
// screen reader reads as the icon's description, and the menu's first row say why nothing
// records; whoever follows the status reads it again. The next state told replaces it.
TEST_F(RefusingDaemonTest, AFailedTrayRequestIsLoggedAndToldInTheTray) {
    auto& menuBar = menuBar_;
    menuBar.install();
    int statusReads = 0;
    menuBar.captureChanged = [&statusReads] { ++statusReads; };
    menuBar.toggleCapture();
    ASSERT_TRUE(waitForRequests(1));
    ASSERT_TRUE(QTest::qWaitFor([] {
        return shell::VantorelLog::recentText(4096).find("[error] [menu] capture is unavailable") != std::string::npos;
    })) << shell::VantorelLog::recentText(4096);
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusReads == 1; }));
    EXPECT_FALSE(menuBar.isRecording());
    const QMenu& menu = *menuBar.menu();
    EXPECT_EQ(rows(menu), (QStringList{"Capture could not resume: capture is unavailable", "-", "Open Vantorel",
                                       "Settings…", "-", "Resume Capture", "Delete Last Hour", "-", "Quit Vantorel"}));
    EXPECT_FALSE(row(menu, QStringLiteral("Capture could not resume: capture is unavailable"))->isEnabled());
    EXPECT_EQ(menuBar.toolTip(), QStringLiteral("Vantorel is not recording: capture could not resume: capture is "
                                                "unavailable · press Ctrl+Shift+Space to open"));

    // A session that records nothing for now: its pause is offered, and what keeps it from
    // recording is said beside it, until it records again.
    const QString why = QStringLiteral("recording paused: only 20 MB free on the vault's disk");
    menuBar.setCaptureState(CaptureSession::recording, why);
    EXPECT_EQ(rows(menu).mid(0, 1), QStringList{"Recording paused: only 20 MB free on the vault's disk"});
    EXPECT_EQ(row(menu, QStringLiteral("Pause Capture"))->isVisible(), true);
    EXPECT_TRUE(menuBar.toolTip().startsWith(QStringLiteral("Vantorel is not recording: ") + why));
    menuBar.setCaptureState(CaptureSession::recording, {});
    EXPECT_EQ(rows(menu)[0], QStringLiteral("Open Vantorel"));
    EXPECT_TRUE(menuBar.toolTip().startsWith(QStringLiteral("Vantorel is recording · ")));
}

// The reason nothing records shows whole in the menu's first row, over as many lines as it takes
// and no wider than the menu's other rows would let a screen hold, up to a few lines; a missing
// permission's ask-again row follows it and does what the overlay set.
TEST_F(RefusingDaemonTest, TheFirstRowShowsAWholeReasonAndTheAskAgainRowFollowsIt) {
    auto& menuBar = menuBar_;
    menuBar.install();
    const QString why = QStringLiteral(
        "The keyring is locked, so vantoreld cannot read the vault key. Unlock the keyring in your desktop's "
        "passwords manager, or retry to be asked for its password again.");
    menuBar.setCaptureState(CaptureSession::none, why);
    int asked = 0;
    menuBar.askAgain = [&asked] { ++asked; };
    menuBar.setAskAgainTitle(QStringLiteral("Ask Again for Accessibility"));
    QMenu& menu = *menuBar.menu();
    EXPECT_EQ(rows(menu).mid(0, 3), (QStringList{why, "Ask Again for Accessibility", "-"}));
    menu.popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    auto* drawn = menu.findChild<QLabel*>();
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->text(), why);
    EXPECT_TRUE(drawn->isVisible());
    // Every word of it is drawn: the label is tall enough for the lines the text wraps into.
    EXPECT_GE(drawn->height(), drawn->heightForWidth(drawn->width()));
    EXPECT_LE(menu.width(), 480) << "the reason widened the menu instead of wrapping";
    if (const char* shots = std::getenv("VANTOREL_SCREENSHOT_DIR")) {
        menu.grab().save(QDir(QString::fromUtf8(shots)).filePath(QStringLiteral("tray-menu-whole-reason.png")));
    }
    // A reason as long as a failed start's output still leaves the menu's rows on the screen: the
    // row ends in an ellipsis where the screen would run out, and the tooltip has the whole.
    menu.close();
    QString output;
    while (output.size() < 16'384) output += QStringLiteral("vantoreld: could not open the vault at this place. ");
    menuBar.setCaptureState(CaptureSession::none, output);
    menu.popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    EXPECT_TRUE(drawn->text().endsWith(QStringLiteral("\u2026"))) << drawn->text().size();
    EXPECT_LT(menu.sizeHint().height(), menu.screen()->availableGeometry().height() / 2);
    EXPECT_TRUE(menuBar.toolTip().contains(output.trimmed())) << "the tooltip lost the whole reason";
    row(menu, QStringLiteral("Ask Again for Accessibility"))->trigger();
    EXPECT_EQ(asked, 1);
    menu.close();
    menuBar.setAskAgainTitle({});
    menuBar.setCaptureState(CaptureSession::recording, {});
    EXPECT_EQ(rows(menu)[0], QStringLiteral("Open Vantorel"));
    menuBar.askAgain = nullptr;
}

// A pause the daemon refused while it records leaves the tray saying it records, with the
// refusal beside it and the pause still offered, whether the overlay, once it has read the
// status again, tells nothing (it tells only what changed, and nothing did) or the same state;
// the next state it tells replaces it.
TEST_F(RefusingDaemonTest, ARefusedPauseLeavesTheTraySayingItRecords) {
    auto& menuBar = menuBar_;
    menuBar.install();
    menuBar.setCaptureState(CaptureSession::recording, {});
    int statusReads = 0;
    menuBar.captureChanged = [&statusReads] { ++statusReads; };
    menuBar.toggleCapture();
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusReads == 1; }));
    const QMenu& menu = *menuBar.menu();
    const QStringList refused{"Capture could not pause: capture is unavailable",
                              "-",
                              "Open Vantorel",
                              "Settings…",
                              "-",
                              "Pause Capture",
                              "Delete Last Hour",
                              "-",
                              "Quit Vantorel"};
    const QString saysWhy = QStringLiteral(
        "Vantorel is recording: capture could not pause: capture is unavailable · press Ctrl+Shift+Space to open");
    for (const char* told : {"nothing told", "the same state told"}) {
        SCOPED_TRACE(told);
        EXPECT_TRUE(menuBar.isRecording());
        EXPECT_EQ(rows(menu).join(QLatin1Char('|')).toStdString(), refused.join(QLatin1Char('|')).toStdString());
        EXPECT_EQ(menuBar.toolTip().toStdString(), saysWhy.toStdString());
        menuBar.setCaptureState(CaptureSession::recording, {});
    }

    menuBar.setCaptureState(CaptureSession::none, {});
    EXPECT_EQ(rows(menu)[0], QStringLiteral("Open Vantorel"));
    EXPECT_EQ(menuBar.toolTip(), QStringLiteral("Vantorel is paused · press Ctrl+Shift+Space to open"));
    menuBar.captureChanged = nullptr;
}

}  // namespace
}  // namespace vantorel::app
