// The delegate's lock and sleep handling against a screen saver and logind of the test's own on
// a private bus (fake_session_services.py): the lock and the sleep are separate reasons, and
// recording may come back only once the screen is unlocked and the machine awake, in whatever
// order the events come.
#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <algorithm>
#include <array>
#include <string>

#include <gtest/gtest.h>

#include "vantorel/app/app_delegate.hpp"
#include "vantorel/app_supervision/daemon_supervisor.hpp"
#include "vantorel/recall/recall_text_files.hpp"
#include "vantorel/shell/notification_bus.hpp"
#include "vantorel/common/environment.hpp"
#include "vantorel/summaries/summary_export_file_store.hpp"
#include "vantorel/test_support/build_paths.hpp"
#include "vantorel/test_support/child_process.hpp"
#include "vantorel/test_support/scoped_environment.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::app {
namespace {

using shell::NotificationBus;
using test_support::ChildProcess;

// Counts the barriers the fake sends after each of its signals, each on the connection of the
// name whose signal it follows.
class BarrierCounter final : public QObject {
    Q_OBJECT
public:
    int count = 0;

    void listen(QDBusConnection bus, const QString& sender) {
        bus.connect(sender, QStringLiteral("/dev/vantorel/Test"), QStringLiteral("dev.vantorel.Test"),
                    QStringLiteral("Barrier"), this, SLOT(barrier()));
    }

public Q_SLOTS:
    void barrier() { ++count; }
};

// The private bus stands for both the session and the system bus. Each test is a process of its
// own, so the application's bus connections are made to it.
class SessionSuspensionTest : public ::testing::Test {
protected:
    SessionSuspensionTest()
        : bus_("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--address=unix:dir=" + root_.path().string(),
                               "--print-address=1"}),
          address_(bus_.read_line(std::chrono::seconds(30)).value_or("")),
          environment_({{"DBUS_SESSION_BUS_ADDRESS", address_.c_str()},
                        {"DBUS_SYSTEM_BUS_ADDRESS", address_.c_str()},
                        {"VANTOREL_SOCKET", (root_.path() / "no-daemon.sock").c_str()},
                        {"VANTOREL_LOG_DIR", (root_.path() / "logs").c_str()}}),
          services_(test_support::source_dir() / "VantorelApp/tests/integration/fake_session_services.py",
                    {address_, address_}) {}

    // Sends one event and returns once the delegate has been handed it.
    void send(const std::string& event) {
        ASSERT_TRUE(services_.write(event + "\n"));
        ASSERT_EQ(services_.read_line(std::chrono::seconds(30)), "sent") << event;
        const int expected = ++sent_;
        ASSERT_TRUE(QTest::qWaitFor([&] { return barriers_.count >= expected; }, 30'000)) << event;
    }

    test_support::TempDir root_;
    ChildProcess bus_;
    std::string address_;
    test_support::ScopedEnvironment environment_;
    // The application's pieces read them as main would.
    const common::Environment launch_ = common::Environment::of_this_process();
    ChildProcess services_;
    BarrierCounter barriers_;
    int sent_ = 0;
};

TEST_F(SessionSuspensionTest, RecordingResumesOnlyOnceUnlockedAndAwakeInEveryOrder) {
    ASSERT_FALSE(address_.empty()) << "the private bus did not start";
    ASSERT_EQ(services_.read_line(std::chrono::seconds(30)), "ready") << services_.read_stderr(std::chrono::seconds(1));
    DaemonSupervisor supervisor(SupervisorConfiguration::forThisApplication(launch_));
    ASSERT_EQ(supervisor.socketPath(), (root_.path() / "no-daemon.sock").string());
    summaries::SummaryExportFileStore exports(root_.path());
    recall::RecallTextFiles openedTexts(root_.path());
    NotificationBus bus;
    VantorelAppDelegate delegate(supervisor, exports, openedTexts, bus);
    QCoro::waitFor(delegate.observeSystemSessionSecurityEvents());
    barriers_.listen(QDBusConnection::sessionBus(), QStringLiteral("org.freedesktop.ScreenSaver"));
    barriers_.listen(QDBusConnection::systemBus(), QStringLiteral("org.freedesktop.login1"));
    // A call on each connection returns after the bus has taken its subscriptions.
    ASSERT_TRUE(QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.ScreenSaver"));
    ASSERT_TRUE(QDBusConnection::systemBus().interface()->isServiceRegistered("org.freedesktop.login1"));
    QSignalSpy suspended(&bus, &NotificationBus::systemSessionWillSuspend);
    QSignalSpy resumed(&bus, &NotificationBus::systemSessionDidResume);

    bool locked = false;
    bool asleep = false;
    int suspensions = 0;
    int resumptions = 0;
    // Applies one event to the expected state and checks what the delegate made of it.
    const auto apply = [&](const std::string& event, const std::string& what) {
        SCOPED_TRACE(what + ", then " + event);
        const bool pauses = event == "saver-on" || event == "lock" || event == "sleep";
        if (event == "saver-on" || event == "lock" || event == "saver-off" || event == "unlock") locked = pauses;
        if (event == "sleep" || event == "wake") asleep = pauses;
        suspensions += pauses;
        resumptions += !pauses && !locked && !asleep;
        send(event);
        EXPECT_EQ(supervisor.isSuspendedForSystemLock, locked || asleep);
        EXPECT_EQ(suspended.count(), suspensions);
        EXPECT_EQ(resumed.count(), resumptions) << "did-resume is what brings the recording back";
    };

    std::array<std::string, 4> order{"lock", "sleep", "unlock", "wake"};
    std::sort(order.begin(), order.end());
    int round = 0;
    do {
        // The screen saver and logind's session take turns at telling the lock.
        const bool saver = round++ % 2 == 1;
        std::string what = saver ? "screen saver:" : "logind:";
        for (const auto& step : order) {
            const std::string event = !saver || step == "sleep" || step == "wake" ? step
                                      : step == "lock"                            ? "saver-on"
                                                                                  : "saver-off";
            apply(event, what);
            what += " " + step;
        }
        if (locked) apply(saver ? "saver-off" : "unlock", what);
        if (asleep) apply("wake", what);
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(round, 24);
}

}  // namespace
}  // namespace vantorel::app

#include "session_suspension_test.moc"
