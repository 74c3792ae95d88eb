// The application's delegate: the quit sequence (the summary exports are removed and the daemon
// is stopped before the application ends, however long that takes), the daemon's part of the
// last clean-up, and the session's lock and sleep. The composition root runs the launch and
// calls it. Screen lock and sleep (the screen saver's ActiveChanged on the session
// bus, logind's PrepareForSleep and the session's Lock/Unlock on the system bus, each only from
// the name's owner) post will-suspend, set the supervisor's flag and send record_stop "lock" or
// "sleep". The lock and the sleep are separate reasons: unlock clears the one, wake the other,
// and only once neither holds is the flag cleared and did-resume posted, so a machine that wakes
// with its screen still locked does not record.
// Threading: GUI thread only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

namespace vantorel::recall {
class RecallTextFiles;
}
namespace vantorel::shell {
class NotificationBus;
}
namespace vantorel::summaries {
class SummaryExportFileStore;
}

namespace vantorel::app {

class DaemonSupervisor;

class VantorelAppDelegate final : public QObject {
    Q_OBJECT
public:
    // Over the daemon `supervisor` runs, which the quit stops and a lock or sleep holds off, the
    // summary `exports` the quit removes, and the recall texts handed to other applications
    // (`openedTexts`), which a lock, a sleep and the quit remove; it posts will-suspend and
    // did-resume on `bus`. All of them outlive it.
    VantorelAppDelegate(DaemonSupervisor& supervisor, summaries::SummaryExportFileStore& exports,
                        recall::RecallTextFiles& openedTexts, shell::NotificationBus& bus, QObject* parent = nullptr);

    // Runs the quit sequence once, then ends the event loop with status 0.
    void quitVantorel();
    void applicationWillTerminate();

    enum class SuspensionReason { lock, sleep };

    void pauseCapture(SuspensionReason reason);
    void removeOpenedRecallTexts();
    void resume(SuspensionReason reason);

    // Subscribes to the lock and sleep events; done once the logind session's are in place too.
    QCoro::Task<> observeSystemSessionSecurityEvents();

public Q_SLOTS:
    void screenSaverActiveChanged(bool active);
    void prepareForSleep(bool start);
    void sessionLocked();
    void sessionUnlocked();

private:
    QCoro::Task<> observeLogindSession();
    QCoro::Task<> terminate();

    DaemonSupervisor& supervisor_;
    summaries::SummaryExportFileStore& exports_;
    recall::RecallTextFiles& openedTexts_;
    shell::NotificationBus& bus_;
    bool quitting_ = false;
    // The reasons recording is held off for; the supervisor's flag is set while either holds.
    bool locked_ = false;
    bool asleep_ = false;
};

}  // namespace vantorel::app
