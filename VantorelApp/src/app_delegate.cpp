#include "vantorel/app/app_delegate.hpp"

#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingReply>

#include <unistd.h>

#include <string>

#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcorodbuspendingreply.h>

#include "vantorel/app_supervision/daemon_supervisor.hpp"
#include "vantorel/recall/recall_text_files.hpp"
#include "vantorel/recall_client/line_transport.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/shell/load_scope.hpp"
#include "vantorel/shell/notification_bus.hpp"
#include "vantorel/shell/vantorel_log.hpp"
#include "vantorel/summaries/summary_export_file_store.hpp"

namespace vantorel::app {
namespace {

using recall_client::UnixSocketDaemonClient;
using shell::Notification;
using shell::VantorelLog;

const QString login1 = QStringLiteral("org.freedesktop.login1");

}  // namespace

VantorelAppDelegate::VantorelAppDelegate(DaemonSupervisor& supervisor, summaries::SummaryExportFileStore& exports,
                                         recall::RecallTextFiles& openedTexts, shell::NotificationBus& bus,
                                         QObject* parent)
    : QObject(parent), supervisor_(supervisor), exports_(exports), openedTexts_(openedTexts), bus_(bus) {}

QCoro::Task<> VantorelAppDelegate::observeSystemSessionSecurityEvents() {
    auto session = QDBusConnection::sessionBus();
    for (const auto* path : {"/org/freedesktop/ScreenSaver", "/ScreenSaver"}) {
        session.connect(QStringLiteral("org.freedesktop.ScreenSaver"), QString::fromLatin1(path),
                        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"), this,
                        SLOT(screenSaverActiveChanged(bool)));
    }
    QDBusConnection::systemBus().connect(login1, QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                         QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    co_await observeLogindSession();
}

QCoro::Task<> VantorelAppDelegate::observeLogindSession() {
    auto system = QDBusConnection::systemBus();
    if (!system.isConnected()) {
        co_return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(login1, QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                                       QStringLiteral("GetSessionByPID"));
    call << static_cast<quint32>(::getpid());
    const QDBusPendingCall pending = system.asyncCall(call);
    co_await pending;
    const QDBusPendingReply<QDBusObjectPath> reply = pending;
    if (reply.isError()) {
        co_return;  // not in a logind session: lock comes from the screen saver alone
    }
    const QString path = reply.value().path();
    const QString interface = QStringLiteral("org.freedesktop.login1.Session");
    system.connect(login1, path, interface, QStringLiteral("Lock"), this, SLOT(sessionLocked()));
    system.connect(login1, path, interface, QStringLiteral("Unlock"), this, SLOT(sessionUnlocked()));
}

void VantorelAppDelegate::screenSaverActiveChanged(bool active) {
    active ? pauseCapture(SuspensionReason::lock) : resume(SuspensionReason::lock);
}

void VantorelAppDelegate::prepareForSleep(bool start) {
    start ? pauseCapture(SuspensionReason::sleep) : resume(SuspensionReason::sleep);
}

void VantorelAppDelegate::sessionLocked() {
    pauseCapture(SuspensionReason::lock);
}

void VantorelAppDelegate::sessionUnlocked() {
    resume(SuspensionReason::lock);
}

void VantorelAppDelegate::pauseCapture(SuspensionReason reason) {
    (reason == SuspensionReason::lock ? locked_ : asleep_) = true;
    bus_.post(Notification::systemSessionWillSuspend);
    supervisor_.isSuspendedForSystemLock = true;
    const auto daemon = supervisor_.client();
    const std::string why = reason == SuspensionReason::lock ? "lock" : "sleep";
    // Not running, or the socket failed: the suspended flag is what counts, not the answer.
    [[maybe_unused]] auto stopping = shell::LoadScope(supervisor_.calls(), this)
                                         .call([](UnixSocketDaemonClient& stopping,
                                                  const std::string& reason) { return stopping.recordStop(reason); },
                                               daemon, why);
    removeOpenedRecallTexts();
}

// The screen text and transcripts the recall screen handed to other applications live only while
// the session is open.
void VantorelAppDelegate::removeOpenedRecallTexts() {
    auto removing = [](shell::LoadScope scope, recall::RecallTextFiles* files) -> QCoro::Task<> {
        const auto removed =
            co_await scope.call([](recall::RecallTextFiles* from) { return from->removeAll(); }, files);
        if (removed && !*removed)
            VantorelLog::error("could not remove opened recall texts: " + removed->error().text());
    };
    [[maybe_unused]] auto running = removing(shell::LoadScope(supervisor_.calls(), this), &openedTexts_);
}

void VantorelAppDelegate::resume(SuspensionReason reason) {
    (reason == SuspensionReason::lock ? locked_ : asleep_) = false;
    if (locked_ || asleep_) {
        return;  // still locked, or still asleep: nothing resumes yet
    }
    supervisor_.isSuspendedForSystemLock = false;
    bus_.post(Notification::systemSessionDidResume);
}

void VantorelAppDelegate::quitVantorel() {
    if (quitting_) {
        return;
    }
    quitting_ = true;
    terminate();
}

QCoro::Task<> VantorelAppDelegate::terminate() {
    // Requests still waiting on the daemon would hold the worker threads the quit needs.
    supervisor_.exchanges()->endForQuit();
    // The quit runs to its end: the delegate lives until the application exits.
    const shell::LoadScope unowned(supervisor_.calls());
    [[maybe_unused]] const auto cleaned = co_await unowned.call(
        [](summaries::SummaryExportFileStore* exports) { return exports->cleanupAll(); }, &exports_);
    co_await supervisor_.shutdown();
    co_await unowned.call([](recall::RecallTextFiles* files) { return files->removeAll(); }, &openedTexts_);
    VantorelLog::info("application quit");
    QCoreApplication::exit(0);
}

void VantorelAppDelegate::applicationWillTerminate() {
    supervisor_.cancelRecoveryTask();
    supervisor_.terminateOwnedProcess();
}

}  // namespace vantorel::app
