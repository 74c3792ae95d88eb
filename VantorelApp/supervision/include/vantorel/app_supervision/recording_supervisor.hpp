// Keeps the daemon and the recording going for the application, from its start and whether the
// overlay is shown or not: starts the daemon and recording (bootstrap), brings the recording back
// after each pass of the daemon's keep-alive that started the daemon again, polls the status and
// timeline while a capture session runs, and reacts to re-activation and resume. It tells the
// tray whether a session runs and why nothing records (a start that failed, a permission missing,
// the daemon's reason) and asks again for missing permissions. The root view shows what it says
// and hands it the banner's retry, the reload and the recording's toggle.
// Threading: GUI thread only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "vantorel/app_supervision/daemon_keep_alive.hpp"
#include "vantorel/app_supervision/capture_session.hpp"
#include "vantorel/overlay/recall_store.hpp"
#include "vantorel/overlay/vantorel_control_model.hpp"
#include "vantorel/shell/hang_watchdog.hpp"
#include "vantorel/shell/notification_bus.hpp"
#include "vantorel/shell/owned_sleep.hpp"
#include "vantorel/shell/keyed_task.hpp"

namespace vantorel::app_onboarding {
class OnboardingController;
}
namespace vantorel::onboarding {
class SystemPermissionCoordinator;
}

namespace vantorel::app {

struct RecordingSupervisorParts {
    app::DaemonSupervisor& supervisor;
    overlay::RecallStore& store;
    overlay::VantorelControlModel& control;
    onboarding::SystemPermissionCoordinator& permissions;
    app_onboarding::OnboardingController& onboarding;
    // Whether the overlay is up: the bootstrap leaves the capture pause of one shown meanwhile.
    const shell::OverlayVisibility& overlayVisibility;
    // Whose system-session-did-resume resumes the recording.
    shell::NotificationBus& bus;
    // The overlay shown (when the keyring's unlock prompt was dismissed, for its failure card to
    // say that the vault is locked, with its Try Again).
    std::function<void()> showOverlay;
    // What the capture session does (none, waiting for its first still, or recording or
    // pausing), which the tray's tooltip and pause row follow, and why nothing records although
    // the user paused nothing (recordingProblem()); called whenever either changes.
    std::function<void(app::CaptureSession session, const QString& problem)> recordingChanged;
    // The title of the tray's row that asks again for what the recording lacks (askAgainTitle()),
    // empty when nothing is missing; called whenever it changes.
    std::function<void(const QString& title)> askAgainChanged;
    // What the daemon's keep-alive waits out its pauses on.
    shell::Sleeper keepAliveSleeper = shell::steadySleeper();
};

class RecordingSupervisor final : public QObject {
    Q_OBJECT

public:
    explicit RecordingSupervisor(RecordingSupervisorParts parts, QObject* parent = nullptr);

    // Binds the tasks and observers: the bootstrap, the keep-alive loop, the recording poll,
    // activation, resume and the tray's state. Call once.
    void install();

    // Why the last start of the daemon failed, while no start has succeeded since.
    [[nodiscard]] const std::optional<app::SupervisorError>& startFailure() const noexcept {
        return keepAlive_.startFailure();
    }
    // Its text as the screens show it; empty while there is none.
    [[nodiscard]] QString startFailureText() const { return keepAlive_.startFailureText(); }
    // Why nothing records although the user paused nothing, whether the overlay shows or not: a
    // daemon that cannot start or cannot be reached, a permission the recording lacks, or the
    // daemon's reason for a failed recording; empty while recording runs or the user paused it.
    [[nodiscard]] QString recordingProblem() const;
    // The title of the row that asks again for what recording lacks: "Try Again" while the daemon
    // cannot start (a locked keyring's password is asked for again, as the failure card's button
    // does), else "Ask Again for Accessibility" and the like for the permissions it lacks; empty
    // when nothing is missing. And the asking (askAgain): the start again, or each missing
    // permission asked for again, and recording started once none is missing.
    [[nodiscard]] QString askAgainTitle() const;
    QCoro::Task<> askAgain();
    QCoro::Task<> askForMissingPermissions();

    // Whether the screen shows history, whose selection a refresh of the timeline keeps.
    void setHistoryShown(bool shown) { historyShown_ = shown; }

    // The tasks, run by install() and the view's actions; awaitable on their own for tests.
    QCoro::Task<std::optional<bool>> startDaemonOrReportFailure();
    QCoro::Task<> bootstrap();
    QCoro::Task<> keepDaemonAliveOnce();
    QCoro::Task<> reactivate();
    QCoro::Task<> resume();
    // Starts the daemon (asking for a locked keyring's password again) and refreshes.
    QCoro::Task<> reload();
    // Pauses or resumes the recording, then refreshes the timeline when it changed.
    QCoro::Task<> toggleRecording();

Q_SIGNALS:
    // startFailure() came, went or says something else.
    void startFailureChanged();

private:
    // Whether the keep-alive, re-activation and resume may bring the recording back: every
    // permission is granted and the first-run flow is done (the user has not yet chosen what
    // to skip before it; the bootstrap starts the recording when it ends).
    bool mayRestoreRecording() const;
    QCoro::Task<> pollRecording(shell::CancellationToken token);
    QCoro::Task<> refreshTimeline();
    // Tells the tray whether a session runs and what keeps it from recording, when either changed.
    void tellRecordingState();
    // Why nothing records for lack of a permission, once the permissions are read and the
    // first-run flow is done; empty when none is missing.
    [[nodiscard]] QString missingPermissionsProblem() const;
    void restartRecordingPoll();

    RecordingSupervisorParts parts_;
    bool installed_ = false;
    bool historyShown_ = false;
    app::CaptureSession toldSession_ = app::CaptureSession::none;
    QString toldProblem_;
    QString toldAskAgain_;
    // A failed start goes to the store's failure state and the banner.
    app::DaemonKeepAlive keepAlive_;
    shell::KeyedTask<int> recordingPoll_;
};

}  // namespace vantorel::app
