// The application's delegate: the launch sequence (log, the summary exports' clean-up, watchdog,
// relocation check, updater, tray item, session events, the start of the daemon and the
// recording, the command-line client), the quit sequence (the summary exports are removed and the
// daemon is stopped before the application ends, however long that takes)
// and the last clean-up. Screen lock and sleep (the screen saver's ActiveChanged on the session
// bus, logind's PrepareForSleep and the session's Lock/Unlock on the system bus, each only from
// the name's owner) post will-suspend, set the supervisor's flag and send record_stop "lock" or
// "sleep". The lock and the sleep are separate reasons: unlock clears the one, wake the other,
// and only once neither holds is the flag cleared and did-resume posted, so a machine that wakes
// with its screen still locked does not record.
// Threading: GUI thread only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>

#include <qcoro/qcorotask.h>

namespace vantorel::app {

class VantorelAppDelegate final : public QObject {
    Q_OBJECT
public:
    void applicationDidFinishLaunching();
    // Runs the quit sequence once, then ends the event loop with status 0.
    void quitVantorel();
    void applicationWillTerminate();

    enum class SuspensionReason { lock, sleep };

    void pauseCapture(SuspensionReason reason);
    void removeOpenedRecallTexts();
    void resume(SuspensionReason reason);

    // Subscribes to the lock and sleep events; done once the logind session's are in place too.
    QCoro::Task<> observeSystemSessionSecurityEvents();

    // The recall overlay: started after the tray and the session events, stopped at termination.
    // Its root view starts the daemon and the recording; the delegate never does.
    std::function<void()> startOverlay;
    std::function<void()> stopOverlay;

public Q_SLOTS:
    void screenSaverActiveChanged(bool active);
    void prepareForSleep(bool start);
    void sessionLocked();
    void sessionUnlocked();

private:
    QCoro::Task<> observeLogindSession();
    QCoro::Task<> terminate();
    // Removes the summary export folder with every file in it and makes it afresh; the launch
    // does not wait for it.
    QCoro::Task<> prepareSummaryExports();
    // The desktop's applications, read off the GUI thread; a privacy stage already shown is
    // refreshed once they are there. The launch does not wait for it.
    QCoro::Task<> loadDesktopApplications();
    // The onboarding and permission-guide controllers over this application's overlay, settings
    // window, daemon and command-line installer.
    void installOnboarding();

    bool quitting_ = false;
    // The reasons recording is held off for; the supervisor's flag is set while either holds.
    bool locked_ = false;
    bool asleep_ = false;
};

}  // namespace vantorel::app
