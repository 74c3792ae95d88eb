// The application's permanent handle: a tray icon whose brightness says whether recording runs,
// whose tooltip says so (or why nothing records) and names the hot key, and whose menu says why
// nothing records when it does not (and offers to ask again for a permission recording lacks),
// opens the application or the settings, pauses or resumes capture, deletes the last hour and
// quits. Requests go through a new client on the supervisor's
// socket each; failures are logged (source "menu"). What the tray says of the recording is what
// the overlay, which follows the daemon's status, last told it (`setCaptureState`), and nothing
// else: a pause or resume, failed or not, only has the status read again, and one that failed is
// said beside that state until the overlay tells another.
// Threading: GUI thread only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtGui/QIcon>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <string>

#include "vantorel/app_supervision/capture_session.hpp"

class QAction;
class QLabel;
class QMenu;
class QSystemTrayIcon;

namespace vantorel::overlay {
class UserRecordingPause;
}
namespace vantorel::recall_client {
class ClientError;
class UnixSocketDaemonClient;
}  // namespace vantorel::recall_client

namespace vantorel::app {

class DaemonSupervisor;

class VantorelMenuBar final : public QObject {
    Q_OBJECT
public:
    // Over the daemon `supervisor` runs; a pause or resume of the tray's is kept in `userPause`.
    VantorelMenuBar(const DaemonSupervisor& supervisor, overlay::UserRecordingPause& userPause);
    ~VantorelMenuBar() override;

    void install();
    void refresh();
    // Removes the tray icon (the application's last clean-up).
    void remove();

    // Whether a capture session runs, waiting or recording, which the pause row offers to pause.
    [[nodiscard]] bool isRecording() const noexcept { return session_ != CaptureSession::none; }
    // What the session does, and why nothing is recorded although the user paused nothing (the
    // daemon's reason for a failed or waiting recording, a daemon out of reach); empty when
    // recording runs or the user paused it. The overlay's word, the one source of both.
    void setCaptureState(CaptureSession session, const QString& problem);
    [[nodiscard]] const QString& problem() const noexcept { return problem_; }
    // The title of the row that asks again for the permissions recording lacks, below the
    // problem's row; empty hides the row. The overlay's word, as the problem is.
    void setAskAgainTitle(const QString& title);
    // The hot key's display text, "Ctrl+Shift+Space" until the overlay registers its own.
    void setShortcutText(const QString& text);

    [[nodiscard]] QString toolTip() const;
    [[nodiscard]] QString pauseTitle() const;
    // The menu's first row while there is a problem: the reason, as a sentence, whole unless it is
    // longer than a few lines (a failed start's output), then its start with an ellipsis.
    [[nodiscard]] QString problemTitle() const;
    [[nodiscard]] QMenu* menu() const noexcept { return menu_.get(); }

    // What "Open Vantorel" and "Settings…" do; the overlay and settings controllers set them.
    std::function<void()> openVantorel;
    std::function<void()> openSettings;
    // After "Delete Last Hour" succeeded: whoever shows the timeline loads it again in full.
    std::function<void()> historyCleared;
    // After a pause or resume, whether it went through or not: whoever follows the daemon's
    // status reads it again, so every surface says what the daemon now does.
    std::function<void()> captureChanged;
    // What the ask-again row does; the overlay's controller sets it.
    std::function<void()> askAgain;

    void toggleCapture();
    void deleteLastHour();

    // The 18 × 18 icon drawn from its two strokes, light over a dark edge, at the given opacity.
    static QIcon drawIcon(qreal opacity);

Q_SIGNALS:
    void quitRequested();

private:
    // The tooltip's end: " · press ", the hot key, " to open".
    [[nodiscard]] QString opening() const;
    // A pause or resume that failed: logged, said beside the state, and the status read again.
    void failToggle(const char* doing, const recall_client::ClientError& error);
    void toggled();
    QCoro::Task<> sendCaptureToggle(recall_client::UnixSocketDaemonClient daemon, bool pausing);
    QCoro::Task<> clearLastHour(recall_client::UnixSocketDaemonClient daemon);

    const DaemonSupervisor& supervisor_;
    overlay::UserRecordingPause& userPause_;
    std::unique_ptr<QSystemTrayIcon> statusItem_;
    std::unique_ptr<QMenu> menu_;
    QAction* problemItem_ = nullptr;
    QLabel* problemLabel_ = nullptr;  // the problem row's drawing, owned by its action
    QAction* askAgainItem_ = nullptr;
    QString askAgainTitle_;
    QAction* problemSeparator_ = nullptr;
    QAction* pauseItem_ = nullptr;
    CaptureSession session_ = CaptureSession::none;
    QString problem_;
    // Why the last pause or resume failed, until the overlay tells another state.
    QString requestFailure_;
    QString shortcut_ = QStringLiteral("Ctrl+Shift+Space");
};

}  // namespace vantorel::app
