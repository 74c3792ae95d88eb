#include "vantorel/app_overlay/vantorel_root_view_controller.hpp"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>

#include <qcoro/qcorotimer.h>

#include "vantorel/app/daemon_supervisor.hpp"
#include "vantorel/app_onboarding/onboarding_controller.hpp"
#include "vantorel/chat/vantorel_chat_model.hpp"
#include "vantorel/onboarding/required_permission.hpp"
#include "vantorel/onboarding/system_permission_coordinator.hpp"
#include "vantorel/recall/artifact_audio_player.hpp"
#include "vantorel/recall/recall_view_controller.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/shell/client_call.hpp"
#include "vantorel/shell/hang_watchdog.hpp"
#include "vantorel/shell/notification_bus.hpp"
#include "vantorel/shell/vantorel_log.hpp"
#include "vantorel/summaries/summary_export_file_store.hpp"
#include "vantorel/timeline/recall_image_caches.hpp"

namespace vantorel::app_overlay {
namespace {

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

}  // namespace

VantorelRootViewController::VantorelRootViewController(RootViewParts parts, QObject* parent)
    : QObject(parent),
      parts_(std::move(parts)),
      keepAlive_(parts_.supervisor),
      recordingPoll_([this](int, shell::CancellationToken token) { return pollRecording(std::move(token)); }) {
    connect(&keepAlive_, &app::DaemonKeepAlive::startFailed, this,
            [this](const QString& failure) { parts_.store.reportFailure(failure); });
    connect(&keepAlive_, &app::DaemonKeepAlive::startFailureChanged, this,
            &VantorelRootViewController::failureBannerChanged);
}

QObject* VantorelRootViewController::chatObject() const {
    return &parts_.chat;
}
QObject* VantorelRootViewController::permissionsObject() const {
    return &parts_.permissions;
}
QObject* VantorelRootViewController::audioObject() const {
    return &parts_.audio;
}

void VantorelRootViewController::install() {
    if (installed_) return;
    installed_ = true;
    auto& control = parts_.control;
    connect(&control, &overlay::VantorelControlModel::statusChanged, this, [this] {
        Q_EMIT failureBannerChanged();
        tellRecordingState();
        restartRecordingPoll();
    });
    connect(&control, &overlay::VantorelControlModel::messageChanged, this, [this] {
        Q_EMIT failureBannerChanged();
        tellRecordingState();
    });
    connect(&keepAlive_, &app::DaemonKeepAlive::startFailureChanged, this,
            &VantorelRootViewController::tellRecordingState);
    connect(&parts_.permissions, &onboarding::SystemPermissionCoordinator::changed, this,
            &VantorelRootViewController::tellRecordingState);
    // Without the vault key nothing can be recorded or shown: the overlay's failure card says so
    // at once rather than when the user next opens it.
    connect(&parts_.supervisor, &app::DaemonSupervisor::unlockDismissed, this, [this] {
        if (parts_.showOverlay) parts_.showOverlay();
    });
    connect(&parts_.store, &overlay::RecallStore::momentsChanged, this,
            &VantorelRootViewController::failureBannerChanged);
    connect(&control, &overlay::VantorelControlModel::searchChanged, this,
            &VantorelRootViewController::searchStepsChanged);
    // The frame selected in place of a deleted one is shown as a frame selected by hand is; the
    // overlay shown live leaves it to its next opening.
    connect(&control, &overlay::VantorelControlModel::selectionMovedOffDeletedFrame, this, [this] {
        const auto& session = parts_.control.searchSession();
        if (!isLive_ && session) selectSearchFrame(session->selectedIndex);
    });
    connect(&parts_.store, &overlay::RecallStore::momentNotFound, this,
            &VantorelRootViewController::openedMomentNotFound);
    wasRecording_ = control.isCaptureSessionActive();
    toldProblem_ = recordingProblem();
    if (parts_.recordingChanged) parts_.recordingChanged(wasRecording_, toldProblem_);

    auto& bus = NotificationBus::shared();
    connect(&bus, &NotificationBus::recallDidOpen, this, &VantorelRootViewController::onOverlayOpened);
    connect(&bus, &NotificationBus::recallWillHide, &parts_.audio, &recall::ArtifactAudioPlayer::stop);
    connect(&bus, &NotificationBus::systemSessionDidResume, this, [this] { resume(); });
    connect(&bus, &NotificationBus::systemSessionWillSuspend, this, &VantorelRootViewController::suspend);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) reactivate();
    });

    bootstrap();
    keepAlive_.run([this] { return keepDaemonAliveOnce(); });
    restartRecordingPoll();
}

void VantorelRootViewController::setLive(bool live) {
    if (isLive_ == live) return;
    isLive_ = live;
    if (live) parts_.audio.stop();
    Q_EMIT isLiveChanged();
}

void VantorelRootViewController::setChatPresented(bool presented) {
    if (isChatPresented_ == presented) return;
    isChatPresented_ = presented;
    Q_EMIT isChatPresentedChanged();
}

bool VantorelRootViewController::canStepOlder() const {
    const auto& session = parts_.control.searchSession();
    return session && session->selectedIndex < static_cast<int>(session->frames.size()) - 1;
}

bool VantorelRootViewController::canStepNewer() const {
    const auto& session = parts_.control.searchSession();
    return session && session->selectedIndex > 0;
}

// ---- start-up and keep-alive

QCoro::Task<std::optional<bool>> VantorelRootViewController::startDaemonOrReportFailure() {
    QPointer self(this);
    auto started = co_await keepAlive_.start();
    if (!self) co_return std::nullopt;
    if (started) co_return *started;
    co_await parts_.control.refreshStatus();
    co_return std::nullopt;
}

bool VantorelRootViewController::showsFailureBanner() const {
    // With nothing recorded the recall screen's failure card already says why.
    if (keepAlive_.startFailure()) return parts_.store.momentCount() > 0;
    return !failureBannerMessage().isEmpty() && !parts_.control.isRecording();
}

QString VantorelRootViewController::failureBannerMessage() const {
    // The status request that follows a failed start can only fail to connect; the start's own
    // error is what the user can act on.
    if (const auto& failure = keepAlive_.startFailure()) return *failure;
    // While the daemon says the recording failed, its reason stays on show: a search that
    // answered since, or one dismissed, clears only what the searches said.
    const auto& status = parts_.control.status();
    if (status && status->recordingState == State::failed && status->lastError)
        return QString::fromStdString(*status->lastError);
    return parts_.control.message();
}

namespace {

using onboarding::RequiredPermission;

// The permissions recording needs that are missing, in the panel's order.
std::vector<RequiredPermission> missingPermissions(const onboarding::SystemPermissionCoordinator& permissions) {
    std::vector<RequiredPermission> missing;
    for (const auto permission :
         {RequiredPermission::screenRecording, RequiredPermission::microphone, RequiredPermission::accessibility}) {
        const bool needed = permission != RequiredPermission::microphone || permissions.recordsAudio();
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
        case RequiredPermission::screenRecording:
            return QStringLiteral("the screen cannot be captured");
        case RequiredPermission::microphone:
            return QStringLiteral("the microphone is not allowed");
        case RequiredPermission::accessibility:
            return QStringLiteral("the desktop's accessibility is off");
    }
    return {};
}

}  // namespace

QString VantorelRootViewController::missingPermissionsProblem() const {
    const auto& permissions = parts_.permissions;
    if (!parts_.onboarding.isFinished() || !permissions.hasRead() || permissions.allGranted()) return {};
    QStringList why;
    for (const auto permission : missingPermissions(permissions)) why << whyMissing(permission);
    return QStringLiteral("recording is off because ") + joined(why);
}

QString VantorelRootViewController::askAgainTitle() const {
    if (missingPermissionsProblem().isEmpty()) return {};
    QStringList titles;
    for (const auto permission : missingPermissions(parts_.permissions))
        titles << onboarding::permissionTitle(permission);
    return QStringLiteral("Ask Again for ") + joined(titles);
}

QCoro::Task<> VantorelRootViewController::askForMissingPermissions() {
    QPointer self(this);
    for (const auto permission : missingPermissions(parts_.permissions)) {
        co_await parts_.permissions.requestAgain(permission);
        if (!self) co_return;
    }
    if (mayRestoreRecording() && !parts_.supervisor.isSuspendedForSystemLock) {
        co_await parts_.control.ensureRecording();
    } else {
        co_await parts_.control.refreshStatus();
    }
}

QString VantorelRootViewController::recordingProblem() const {
    if (const auto& failure = keepAlive_.startFailure()) return *failure;
    // A daemon that records nothing because the application never asked it to says only that
    // it is idle: the missing permission is the reason.
    if (QString missing = missingPermissionsProblem(); !missing.isEmpty()) return missing;
    const auto& status = parts_.control.status();
    // No status read: the daemon could not be asked, and the message says why.
    if (!status) return parts_.control.message();
    if (status->recordingState != State::failed) return {};
    return status->lastError ? QString::fromStdString(*status->lastError) : QStringLiteral("recording failed");
}

void VantorelRootViewController::tellRecordingState() {
    // The tray follows the status: a session that waits for its first still, or that records
    // nothing for now, is running too, and its row offers the pause the status offers; what
    // keeps it from recording is said beside it.
    if (QString askAgain = askAgainTitle(); askAgain != toldAskAgain_) {
        toldAskAgain_ = std::move(askAgain);
        if (parts_.askAgainChanged) parts_.askAgainChanged(toldAskAgain_);
    }
    const bool recording = parts_.control.isCaptureSessionActive();
    QString problem = recordingProblem();
    if (recording == wasRecording_ && problem == toldProblem_) return;
    wasRecording_ = recording;
    toldProblem_ = std::move(problem);
    if (parts_.recordingChanged) parts_.recordingChanged(recording, toldProblem_);
}

void VantorelRootViewController::retryFromBanner() {
    if (keepAlive_.startFailure()) {
        reload();
    } else {
        toggleRecording();
    }
}

QCoro::Task<> VantorelRootViewController::bootstrap() {
    QPointer self(this);
    const auto started = co_await startDaemonOrReportFailure();
    if (!self || !started) co_return;
    // An overlay shown meanwhile has asked the new daemon for its own pause, which its hide
    // resumes: nothing is left over to clear then, and clearing it would record the overlay.
    if (!shell::OverlayVisibility::shared().isVisible()) {
        const auto unpaused = co_await shell::callFor(
            this,
            [](const std::string& path) {
                return recall_client::UnixSocketDaemonClient(path).setCapturePaused(false, std::string("launch"));
            },
            parts_.supervisor.socketPath());
        if (!unpaused) co_return;
        if (!*unpaused)
            VantorelLog::info("bootstrap: clearing capture pause failed: " + unpaused->error().description());
    }
    co_await parts_.onboarding.waitUntilFinished();
    if (!self) co_return;
    co_await parts_.permissions.requestInitialPermissionsOnce();
    if (!self) co_return;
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
    if (!self) co_return;
    // The track draws the moments once the store holds them; the day summaries come after.
    auto& store = parts_.store;
    auto held = [&store] {
        VantorelLog::info("bootstrap: timeline held, " + std::to_string(store.momentCount()) + " moments");
    };
    connect(&store, &overlay::RecallStore::momentsChanged, this, held, Qt::SingleShotConnection);
    co_await store.loadTimeline(false);
    if (!self) co_return;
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

bool VantorelRootViewController::mayRestoreRecording() const {
    return parts_.onboarding.isFinished() && parts_.permissions.allGranted();
}

QCoro::Task<> VantorelRootViewController::keepDaemonAliveOnce() {
    QPointer self(this);
    // A daemon that answers again after failed starts (one that hung, say) is taken up as a
    // started one is: the screens still show the failure and an unknown status.
    const bool wasFailing = keepAlive_.startFailure().has_value();
    auto started = co_await keepAlive_.start();
    if (!self) co_return;
    if (!started) {
        co_await parts_.control.refreshStatus();
        co_return;
    }
    if (!*started && !wasFailing) co_return;
    co_await parts_.permissions.refreshTask();
    if (!self) co_return;
    if (mayRestoreRecording() && !parts_.supervisor.isSuspendedForSystemLock) {
        co_await parts_.control.ensureRecording();
    } else {
        co_await parts_.control.refreshStatus();
    }
    if (!self) co_return;
    co_await refreshTimeline();
}

void VantorelRootViewController::restartRecordingPoll() {
    recordingPoll_.start(pollKey(parts_.control));
}

QCoro::Task<> VantorelRootViewController::pollRecording(shell::CancellationToken token) {
    while (!token.isCancelled()) {
        auto& control = parts_.control;
        if (!control.isCaptureSessionActive() && !control.isChangingRecording()) co_return;
        co_await QCoro::sleepFor(control.isWaitingToRecord() ? pollWhileWaiting : pollWhileActive);
        if (token.isCancelled()) co_return;
        co_await parts_.control.refreshStatus();
        if (token.isCancelled()) co_return;
        if (parts_.control.isRecording()) co_await refreshTimeline();
    }
}

QCoro::Task<> VantorelRootViewController::refreshTimeline() {
    return parts_.store.refreshTimeline(!isLive_);
}

QCoro::Task<> VantorelRootViewController::reactivate() {
    QPointer self(this);
    const auto started = co_await startDaemonOrReportFailure();
    if (!self || !started) co_return;
    co_await parts_.permissions.refreshTask();
    if (!self || !mayRestoreRecording() || parts_.supervisor.isSuspendedForSystemLock) co_return;
    co_await parts_.control.ensureRecording();
    if (!self) co_return;
    co_await refreshTimeline();
}

QCoro::Task<> VantorelRootViewController::resume() {
    QPointer self(this);
    const auto started = co_await startDaemonOrReportFailure();
    if (!self || !started) co_return;
    co_await parts_.permissions.refreshTask();
    if (!self) co_return;
    if (mayRestoreRecording() && !parts_.supervisor.isSuspendedForSystemLock) {
        co_await parts_.control.ensureRecording();
        if (!self) co_return;
    }
    co_await refreshTimeline();
}

void VantorelRootViewController::suspend() {
    parts_.audio.stop();
    parts_.store.clearSensitiveState();
    parts_.control.clearSensitiveState();
    parts_.chat.clearSensitiveState();
    setChatPresented(false);
    timeline::clearRecallDecodedImageCache();
    timeline::RecallThumbnailCache::shared().clearSensitiveData();
    parts_.images.clearSensitiveData();
    // Files off the GUI thread; a folder that cannot be removed is tried again at the next launch.
    shell::clientCall(
        this, [] { return summaries::SummaryExportFileStore::shared().cleanupAll(); }, [](auto) {});
}

// ---- the overlay's opening

void VantorelRootViewController::onOverlayOpened(const QVariant& slot) {
    parts_.audio.stop();
    const bool settingsShown = parts_.settingsPresented && parts_.settingsPresented();
    if (!settingsShown && !isChatPresented_) focusQuery();
    const auto& session = parts_.control.searchSession();
    const bool hadSelectedFrame = session && session->selectedFrame();
    if (slot.canConvert<recall_client::DaySlotSummary>()) {
        openSummarySlot(slot.value<recall_client::DaySlotSummary>());
        return;
    }
    if (!hadSelectedFrame) {
        enterLive();
    } else {
        selectSearchFrame(session->selectedIndex);
    }
}

void VantorelRootViewController::enterHistory() {
    setLive(false);
}

void VantorelRootViewController::enterLive() {
    parts_.store.selectLatestMoment();
    setLive(true);
}

// ---- query bar

void VantorelRootViewController::toggleQueryMode() {
    queryMode_ = overlay::toggled(queryMode_);
    Q_EMIT queryModeChanged();
}

void VantorelRootViewController::submitQuery() {
    if (queryMode_ == overlay::ImmersiveQueryMode::search) {
        search();
        return;
    }
    const auto question = parts_.control.searchQuery().trimmed();
    if (question.isEmpty()) return;
    parts_.control.setSearchQuery({});
    openChat(question, true);
}

QCoro::Task<> VantorelRootViewController::search() {
    QPointer self(this);
    const auto frame = co_await parts_.control.search();
    if (!self) co_return;
    // Nothing found: the hit of an earlier search is not left standing as if it were the answer.
    if (!frame) {
        if (!parts_.control.searchNotice().isEmpty()) enterLive();
        co_return;
    }
    browseMoment(QString::fromStdString(frame->momentId), frame->capturedAtMs);
}

void VantorelRootViewController::clearQuery() {
    parts_.control.dismissSearch();
}

void VantorelRootViewController::stepSearch(int step) {
    const auto& session = parts_.control.searchSession();
    if (!session) return;
    selectSearchFrame(session->steppedIndex(step));
}

void VantorelRootViewController::selectSearchFrame(int index) {
    if (!parts_.control.openFrame(index, parts_.store)) return;
    leaveLiveForShownMoment();
}

// The overlay leaves live for the moment. A moment the store holds is under the playhead before
// the screen leaves live, so the first still the screen asks for is that moment's and not the
// newest one's; only another moment costs a listing of the timeline, and the store marks it as
// awaited before the screen leaves live, so no other moment's still stands in for it meanwhile.
void VantorelRootViewController::browseMoment(const QString& momentID, std::optional<std::int64_t> capturedAtMs) {
    parts_.store.showMoment(momentID, capturedAtMs);
    leaveLiveForShownMoment();
}

void VantorelRootViewController::leaveLiveForShownMoment() {
    openingChatMoment_.clear();
    openingSlot_.reset();
    enterHistory();
}

// ---- chat

// A question to send is asked of the chat once its list is read: while a reply still streams it
// waits in the composer for that turn to end, instead of being left there unsent.
void VantorelRootViewController::openChat(const QString& draft, bool send) {
    parts_.control.dismissSearch();
    setChatPresented(true);
    if (!send && !draft.isEmpty()) parts_.chat.setDraft(draft);
    chatRefreshThenAsk(send ? draft.toStdString() : std::string());
}

QCoro::Task<> VantorelRootViewController::chatRefreshThenAsk(std::string question) {
    QPointer self(this);
    co_await parts_.chat.refresh();
    if (self && !question.empty()) parts_.chat.ask(std::move(question));
}

void VantorelRootViewController::closeChat() {
    setChatPresented(false);
}

void VantorelRootViewController::openChatMoment(const QString& momentID) {
    setChatPresented(false);
    parts_.control.dismissSearch();
    openingSlot_.reset();
    // Marked before the read, which can end before showMoment() returns: a moment found gone
    // then still brings the chat back.
    openingChatMoment_ = momentID;
    parts_.store.showMoment(momentID);
    if (isChatPresented_) return;
    if (!parts_.store.isOpeningMoment()) openingChatMoment_.clear();
    enterHistory();
}

// A summary slot whose anchor is gone opens at the slot's start. A cited moment that is no longer
// in the history shows no other moment in its place: the overlay goes back to live under the
// chat, whose citation of it no longer opens.
void VantorelRootViewController::openedMomentNotFound(const QString& momentID) {
    if (openingSlot_ && openingSlot_->anchorMomentId == momentID.toStdString()) {
        const auto startMs = openingSlot_->slotStartMs;
        openingSlot_.reset();
        parts_.store.select(startMs);
        return;
    }
    if (momentID != openingChatMoment_) return;
    openingChatMoment_.clear();
    parts_.chat.markMomentGone(momentID);
    enterLive();
    setChatPresented(true);
}

// ---- summary slots

QObject* VantorelRootViewController::recallScreen() const {
    return recallScreen_;
}

void VantorelRootViewController::setRecallScreen(QObject* screen) {
    recallScreen_ = qobject_cast<recall::RecallViewController*>(screen);
}

bool VantorelRootViewController::closeInnerView() {
    if (isChatPresented_) {
        closeChat();
        return true;
    }
    if (!recallScreen_ || !recallScreen_->visibility().detailsPanel) return false;
    recallScreen_->closeDetails();
    return true;
}

void VantorelRootViewController::openSummarySlot(const recall_client::DaySlotSummary& slot) {
    // A slot of the summaries leaves the search results.
    parts_.control.dismissSearch();
    parts_.audio.stop();
    // As with a moment: the playhead moves before the screen leaves live.
    bool selected = true;
    if (!slot.anchorMomentId) {
        parts_.store.select(slot.slotStartMs);
    } else {
        selected = parts_.store.selectLoaded(QString::fromStdString(*slot.anchorMomentId));
    }
    enterHistory();
    if (!selected) openSlotAnchor(slot);
}

QCoro::Task<> VantorelRootViewController::openSlotAnchor(recall_client::DaySlotSummary slot) {
    QPointer self(this);
    co_await parts_.store.openMoment(QString::fromStdString(*slot.anchorMomentId));
    if (!self) co_return;
    // Still read by the fill, which selects the anchor when its page arrives or finds it gone; or
    // the user opened another moment meanwhile.
    if (parts_.store.isOpeningMoment()) {
        openingSlot_ = std::move(slot);
        co_return;
    }
    const auto selected = parts_.store.selectedMoment();
    if (!selected || selected->id != *slot.anchorMomentId) parts_.store.select(slot.slotStartMs);
}

// ---- recording, reload, settings, closing

void VantorelRootViewController::toggleRecording() {
    toggleRecordingTask();
}

QCoro::Task<> VantorelRootViewController::toggleRecordingTask() {
    QPointer self(this);
    const bool changed = co_await parts_.control.toggleRecording();
    if (self && changed) co_await refreshTimeline();
}

void VantorelRootViewController::reload() {
    reloadTask();
}

QCoro::Task<> VantorelRootViewController::reloadTask() {
    QPointer self(this);
    parts_.supervisor.askToUnlockAgain();
    const auto started = co_await startDaemonOrReportFailure();
    if (!self || !started) co_return;
    auto status = parts_.control.refreshStatus();
    auto timeline = refreshTimeline();
    co_await status;
    co_await timeline;
}

void VantorelRootViewController::openSettings() {
    if (parts_.showSettings) parts_.showSettings();
}

void VantorelRootViewController::closeSettings() {
    if (parts_.hideSettings) parts_.hideSettings();
}

void VantorelRootViewController::focusQuery() {
    auto& permissions = parts_.permissions;
    // The permission panel stands over the failure card too. A daemon that cannot start stops the
    // launch before the permissions are read, so no panel shows then and the card has the screen.
    const bool permissionPanelShown = permissions.hasRead() && !permissions.allGranted();
    const bool failureCardStandsIn =
        recallScreen_ && recallScreen_->visibility().failure && parts_.control.searchQuery().isEmpty();
    if (permissionPanelShown || failureCardStandsIn) {
        ++standInFocusRequest_;
        Q_EMIT standInFocusRequestChanged();
        return;
    }
    if (!permissions.allGranted()) return;
    ++queryFocusRequest_;
    Q_EMIT queryFocusRequestChanged();
}

void VantorelRootViewController::openPermissionSettings(int permission) {
    if (parts_.openPermissionSettings) parts_.openPermissionSettings(permission);
}

void VantorelRootViewController::closeOverlay() {
    if (parts_.hideOverlay) parts_.hideOverlay(true);
}

void VantorelRootViewController::openHistoryWindow() {
    // The overlay stays above every window; the History window would open behind it.
    if (parts_.hideOverlay) parts_.hideOverlay(false);
    if (parts_.showHistoryWindow) parts_.showHistoryWindow();
}

}  // namespace vantorel::app_overlay
