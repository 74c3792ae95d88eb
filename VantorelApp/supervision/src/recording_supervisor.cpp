#include "vantorel/app_supervision/recording_supervisor.hpp"

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtGui/QGuiApplication>

#include "vantorel/app_supervision/daemon_supervisor.hpp"
#include "vantorel/app_onboarding/onboarding_controller.hpp"
#include "vantorel/onboarding/required_permission.hpp"
#include "vantorel/onboarding/system_permission_coordinator.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/shell/load_scope.hpp"
#include "vantorel/shell/hang_watchdog.hpp"
#include "vantorel/shell/notification_bus.hpp"
#include "vantorel/shell/owned_sleep.hpp"
#include "vantorel/shell/vantorel_log.hpp"

namespace vantorel::app {
namespace {

using onboarding::RequiredPermission;
using shell::NotificationBus;
using shell::VantorelLog;
using State = recall_client::DaemonRecordingState;

constexpr auto pollWhileWaiting = std::chrono::seconds(1);
constexpr auto pollWhileActive = std::chrono::seconds(5);

const char* flag(bool value) {
    return value ? "true" : "false";
}

// The poll's key: the daemon's recording state, and no status as a key of its own.
int pollKey(const overlay::VantorelControlModel& control) {
    return control.status() ? static_cast<int>(control.status()->recordingState) : -1;
}

// Runs `say` once `busy()` is false: at once, or at the first `changed` of the store after which it is.
template <class Busy, class Say>
void onceSettled(QObject* context, overlay::RecallStore& store, void (overlay::RecallStore::*changed)(), Busy busy,
                 Say say) {
    if (!busy()) {
        say();
        return;
    }
    auto watching = std::make_shared<QMetaObject::Connection>();
    *watching = QObject::connect(&store, changed, context, [busy, say, watching] {
        if (busy()) return;
        say();
        QObject::disconnect(*watching);
    });
}

// A session that has not taken its first still waits; one that records or pauses records.
app::CaptureSession captureSession(const overlay::VantorelControlModel& control) {
    if (!control.isCaptureSessionActive()) return app::CaptureSession::none;
    return control.isWaitingToRecord() ? app::CaptureSession::waiting : app::CaptureSession::recording;
}

// The permissions recording needs that are missing, in the panel's order.
std::vector<RequiredPermission> missingPermissions(const onboarding::SystemPermissionCoordinator& permissions) {
    std::vector<RequiredPermission> missing;
    for (const auto permission :
         {RequiredPermission::ScreenRecording, RequiredPermission::Microphone, RequiredPermission::Accessibility}) {
        const bool needed = permission != RequiredPermission::Microphone || permissions.recordsAudio();
        if (needed && !permissions.isGranted(permission)) missing.push_back(permission);
    }
    return missing;
}

QString joined(const QStringList& parts) {
    if (parts.size() < 2) return parts.join(QString());
    return QStringList(parts.begin(), parts.end() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           parts.back();
}

QString whyMissing(RequiredPermission permission) {
    switch (permission) {
        case RequiredPermission::ScreenRecording:
            return QStringLiteral("the screen cannot be captured");
        case RequiredPermission::Microphone:
            return QStringLiteral("the microphone is not allowed");
        case RequiredPermission::Accessibility:
            return QStringLiteral("the desktop's accessibility is off");
    }
    return {};
}

}  // namespace

RecordingSupervisor::RecordingSupervisor(RecordingSupervisorParts parts, QObject* parent)
    : QObject(parent),
      parts_(std::move(parts)),
      keepAlive_(parts_.supervisor, parts_.keepAliveSleeper),
      recordingPoll_([this](int, shell::CancellationToken token) { return pollRecording(std::move(token)); }) {
    connect(&keepAlive_, &app::DaemonKeepAlive::startFailed, this, [this](const app::SupervisorError& failure) {
        parts_.store.reportFailure(QString::fromStdString(failure.text()));
    });
    connect(&keepAlive_, &app::DaemonKeepAlive::startFailureChanged, this, &RecordingSupervisor::startFailureChanged);
}

void RecordingSupervisor::install() {
    if (installed_) return;
    installed_ = true;
    auto& control = parts_.control;
    connect(&control, &overlay::VantorelControlModel::statusChanged, this, [this] {
        tellRecordingState();
        restartRecordingPoll();
    });
    connect(&control, &overlay::VantorelControlModel::messageChanged, this, &RecordingSupervisor::tellRecordingState);
    connect(&keepAlive_, &app::DaemonKeepAlive::startFailureChanged, this, &RecordingSupervisor::tellRecordingState);
    connect(&parts_.permissions, &onboarding::SystemPermissionCoordinator::changed, this,
            &RecordingSupervisor::tellRecordingState);
    // Without the vault key nothing can be recorded or shown: the overlay's failure card says so
    // at once rather than when the user next opens it.
    connect(&parts_.supervisor, &app::DaemonSupervisor::unlockDismissed, this, [this] {
        if (parts_.showOverlay) parts_.showOverlay();
    });
    toldSession_ = captureSession(control);
    toldProblem_ = recordingProblem();
    if (parts_.recordingChanged) parts_.recordingChanged(toldSession_, toldProblem_);

    connect(&parts_.bus, &NotificationBus::systemSessionDidResume, this, [this] { resume(); });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) reactivate();
    });

    bootstrap();
    keepAlive_.run([this] { return keepDaemonAliveOnce(); });
    restartRecordingPoll();
}

// ---- start-up and keep-alive

QCoro::Task<std::optional<bool>> RecordingSupervisor::startDaemonOrReportFailure() {
    const shell::WaitScope scope(this);
    auto startedLoaded = co_await scope.wait(keepAlive_.start());
    if (!startedLoaded) co_return std::nullopt;
    auto started = *startedLoaded;
    if (started) co_return *started;
    co_await parts_.control.refreshStatus();
    co_return std::nullopt;
}

QCoro::Task<> RecordingSupervisor::bootstrap() {
    const shell::LoadScope scope(parts_.supervisor.calls(), this);
    // None when the start failed or the supervisor went meanwhile.
    const auto started = co_await startDaemonOrReportFailure();
    if (!started) co_return;
    // An overlay shown meanwhile has asked the new daemon for its own pause, which its hide
    // resumes: nothing is left over to clear then, and clearing it would record the overlay.
    if (!parts_.overlayVisibility.isVisible()) {
        const auto daemon = parts_.supervisor.client();
        const auto unpaused = co_await scope.call(
            [](recall_client::UnixSocketDaemonClient& unpausing) {
                return unpausing.setCapturePaused(false, std::string("launch"));
            },
            daemon);
        if (!unpaused) co_return;
        if (!*unpaused)
            VantorelLog::info("bootstrap: clearing capture pause failed: " + unpaused->error().description());
    }
    if (!co_await scope.wait(parts_.onboarding.waitUntilFinished())) co_return;
    if (!co_await scope.wait(parts_.permissions.requestInitialPermissionsOnce())) co_return;
    auto& permissions = parts_.permissions;
    if (permissions.allGranted()) {
        VantorelLog::info("bootstrap: permissions granted, ensuring recording");
        co_await parts_.control.ensureRecording();
    } else {
        VantorelLog::info(std::string("bootstrap: permissions incomplete screen=") +
                          flag(permissions.screenRecording()) + " mic=" + flag(permissions.microphone()) + " ax=" +
                          flag(permissions.accessibility()) + " recordAudio=" + flag(permissions.recordsAudio()));
        co_await parts_.control.refreshStatus();
    }
    if (!scope.isCurrent()) co_return;
    // The track draws the moments once the store holds them; the day summaries come after.
    auto& store = parts_.store;
    auto held = [&store] {
        VantorelLog::info("bootstrap: timeline held, " + std::to_string(store.momentCount()) + " moments");
    };
    connect(&store, &overlay::RecallStore::momentsChanged, this, held, Qt::SingleShotConnection);
    if (!co_await scope.wait(store.loadTimeline(false))) co_return;
    // The older moments follow the newest window, and the older days of the summary history the
    // shown day (a page another load started may still be on its way): each is said once held.
    onceSettled(
        this, store, &overlay::RecallStore::summariesChanged, [&store] { return store.isLoadingSummaryHistory(); },
        [&store] {
            VantorelLog::info("bootstrap: summary history held, " + std::to_string(store.summaryHistory().size()) +
                              " days");
        });
    onceSettled(
        this, store, &overlay::RecallStore::momentsChanged, [&store] { return store.isFillingOlderMoments(); },
        [&store] {
            VantorelLog::info("bootstrap: whole timeline held, " + std::to_string(store.momentCount()) + " moments");
        });
}

bool RecordingSupervisor::mayRestoreRecording() const {
    return parts_.onboarding.isFinished() && parts_.permissions.allGranted();
}

QCoro::Task<> RecordingSupervisor::keepDaemonAliveOnce() {
    const shell::WaitScope scope(this);
    // A daemon that answers again after failed starts (one that hung, say) is taken up as a
    // started one is: the screens still show the failure and an unknown status.
    const bool wasFailing = keepAlive_.startFailure().has_value();
    auto startedLoaded = co_await scope.wait(keepAlive_.start());
    if (!startedLoaded) co_return;
    auto started = *startedLoaded;
    if (!started) {
        co_await parts_.control.refreshStatus();
        co_return;
    }
    if (!*started && !wasFailing) co_return;
    if (!co_await scope.wait(parts_.permissions.refreshTask())) co_return;
    if (mayRestoreRecording() && !parts_.supervisor.isSuspendedForSystemLock) {
        co_await parts_.control.ensureRecording();
    } else {
        co_await parts_.control.refreshStatus();
    }
    if (!scope.isCurrent()) co_return;
    co_await refreshTimeline();
}

void RecordingSupervisor::restartRecordingPoll() {
    recordingPoll_.start(pollKey(parts_.control));
}

QCoro::Task<> RecordingSupervisor::pollRecording(shell::CancellationToken token) {
    while (!token.isCancelled()) {
        auto& control = parts_.control;
        if (!control.isCaptureSessionActive() && !control.isChangingRecording()) co_return;
        co_await shell::sleepFor(*this, control.isWaitingToRecord() ? pollWhileWaiting : pollWhileActive);
        if (token.isCancelled()) co_return;
        co_await parts_.control.refreshStatus();
        if (token.isCancelled()) co_return;
        if (parts_.control.isRecording()) co_await refreshTimeline();
    }
}

QCoro::Task<> RecordingSupervisor::refreshTimeline() {
    return parts_.store.refreshTimeline(historyShown_);
}

QCoro::Task<> RecordingSupervisor::reactivate() {
    const shell::WaitScope scope(this);
    // None when the start failed or the supervisor went meanwhile.
    const auto started = co_await startDaemonOrReportFailure();
    if (!started) co_return;
    if (!co_await scope.wait(parts_.permissions.refreshTask())) co_return;
    if (!mayRestoreRecording() || parts_.supervisor.isSuspendedForSystemLock) co_return;
    if (!co_await scope.wait(parts_.control.ensureRecording())) co_return;
    co_await refreshTimeline();
}

QCoro::Task<> RecordingSupervisor::resume() {
    const shell::WaitScope scope(this);
    // None when the start failed or the supervisor went meanwhile.
    const auto started = co_await startDaemonOrReportFailure();
    if (!started) co_return;
    if (!co_await scope.wait(parts_.permissions.refreshTask())) co_return;
    if (mayRestoreRecording() && !parts_.supervisor.isSuspendedForSystemLock) {
        if (!co_await scope.wait(parts_.control.ensureRecording())) co_return;
    }
    co_await refreshTimeline();
}

QCoro::Task<> RecordingSupervisor::reload() {
    const shell::WaitScope scope(this);
    parts_.supervisor.askToUnlockAgain();
    // None when the start failed or the supervisor went meanwhile.
    const auto started = co_await startDaemonOrReportFailure();
    if (!started) co_return;
    auto status = parts_.control.refreshStatus();
    auto timeline = refreshTimeline();
    co_await status;
    co_await timeline;
}

QCoro::Task<> RecordingSupervisor::toggleRecording() {
    const shell::WaitScope scope(this);
    const auto changed = co_await scope.wait(parts_.control.toggleRecording());
    if (changed && *changed) co_await refreshTimeline();
}

// ---- what keeps the recording off

QString RecordingSupervisor::missingPermissionsProblem() const {
    const auto& permissions = parts_.permissions;
    if (!parts_.onboarding.isFinished() || !permissions.hasRead() || permissions.allGranted()) return {};
    QStringList why;
    for (const auto permission : missingPermissions(permissions)) why << whyMissing(permission);
    return QStringLiteral("recording is off because ") + joined(why);
}

QString RecordingSupervisor::askAgainTitle() const {
    // The failure card's own retry: a keyring's password is asked for again.
    if (keepAlive_.startFailure()) return QStringLiteral("Try Again");
    if (missingPermissionsProblem().isEmpty()) return {};
    QStringList titles;
    for (const auto permission : missingPermissions(parts_.permissions))
        titles << onboarding::permissionTitle(permission);
    return QStringLiteral("Ask Again for ") + joined(titles);
}

QCoro::Task<> RecordingSupervisor::askAgain() {
    if (keepAlive_.startFailure()) return reload();
    return askForMissingPermissions();
}

QCoro::Task<> RecordingSupervisor::askForMissingPermissions() {
    const shell::WaitScope scope(this);
    for (const auto permission : missingPermissions(parts_.permissions)) {
        auto askedLoaded = co_await scope.wait(parts_.permissions.requestAgain(permission));
        if (!askedLoaded) co_return;
        const bool asked = *askedLoaded;
        // Another ask runs (a second click meanwhile): it goes on alone.
        if (!asked) co_return;
    }
    if (mayRestoreRecording() && !parts_.supervisor.isSuspendedForSystemLock) {
        co_await parts_.control.ensureRecording();
    } else {
        co_await parts_.control.refreshStatus();
    }
}

QString RecordingSupervisor::recordingProblem() const {
    if (keepAlive_.startFailure()) return keepAlive_.startFailureText();
    // A daemon that records nothing because the application never asked it to says only that
    // it is idle: the missing permission is the reason.
    if (QString missing = missingPermissionsProblem(); !missing.isEmpty()) return missing;
    const auto& status = parts_.control.status();
    // No status read: the daemon could not be asked, and the message says why.
    if (!status) return parts_.control.message();
    if (status->recordingState != State::failed) return {};
    return status->lastError ? QString::fromStdString(*status->lastError) : QStringLiteral("recording failed");
}

void RecordingSupervisor::tellRecordingState() {
    // The tray follows the status: a session that waits for its first still, or that records
    // nothing for now, is running too, and its row offers the pause the status offers; what
    // keeps it from recording is said beside it.
    if (QString askAgain = askAgainTitle(); askAgain != toldAskAgain_) {
        toldAskAgain_ = std::move(askAgain);
        if (parts_.askAgainChanged) parts_.askAgainChanged(toldAskAgain_);
    }
    const app::CaptureSession session = captureSession(parts_.control);
    QString problem = recordingProblem();
    if (session == toldSession_ && problem == toldProblem_) return;
    toldSession_ = session;
    toldProblem_ = std::move(problem);
    if (parts_.recordingChanged) parts_.recordingChanged(session, toldProblem_);
}

}  // namespace vantorel::app
