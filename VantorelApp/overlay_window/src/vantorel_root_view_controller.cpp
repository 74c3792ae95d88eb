#include "vantorel/app_overlay/vantorel_root_view_controller.hpp"

#include <QtCore/QPointer>

#include "vantorel/chat/vantorel_chat_model.hpp"
#include "vantorel/onboarding/system_permission_coordinator.hpp"
#include "vantorel/recall/artifact_audio_player.hpp"
#include "vantorel/recall/recall_view_controller.hpp"
#include "vantorel/shell/load_scope.hpp"
#include "vantorel/shell/notification_bus.hpp"
#include "vantorel/summaries/summary_export_file_store.hpp"
#include "vantorel/timeline/recall_image_caches.hpp"

namespace vantorel::app_overlay {
namespace {

using shell::NotificationBus;
using State = recall_client::DaemonRecordingState;

}  // namespace

VantorelRootViewController::VantorelRootViewController(RootViewParts parts, QObject* parent)
    : QObject(parent), parts_(std::move(parts)) {
    connect(&parts_.recording, &app::RecordingSupervisor::startFailureChanged, this,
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
    connect(&control, &overlay::VantorelControlModel::statusChanged, this,
            &VantorelRootViewController::failureBannerChanged);
    connect(&control, &overlay::VantorelControlModel::messageChanged, this,
            &VantorelRootViewController::failureBannerChanged);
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

    auto& bus = parts_.bus;
    connect(&bus, &NotificationBus::recallDidOpen, this, &VantorelRootViewController::onOverlayOpened);
    connect(&bus, &NotificationBus::recallWillHide, &parts_.audio, &recall::ArtifactAudioPlayer::stop);
    connect(&bus, &NotificationBus::systemSessionWillSuspend, this, &VantorelRootViewController::suspend);
}

void VantorelRootViewController::setLive(bool live) {
    if (isLive_ == live) return;
    isLive_ = live;
    parts_.recording.setHistoryShown(!live);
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

// ---- the failure banner

bool VantorelRootViewController::showsFailureBanner() const {
    // With nothing recorded the recall screen's failure card already says why.
    if (parts_.recording.startFailure()) return parts_.store.momentCount() > 0;
    return !failureBannerMessage().isEmpty() && !parts_.control.isRecording();
}

QString VantorelRootViewController::failureBannerMessage() const {
    // The status request that follows a failed start can only fail to connect; the start's own
    // error is what the user can act on.
    if (parts_.recording.startFailure()) return parts_.recording.startFailureText();
    // While the daemon says the recording failed, its reason stays on show: a search that
    // answered since, or one dismissed, clears only what the searches said.
    const auto& status = parts_.control.status();
    if (status && status->recordingState == State::failed && status->lastError)
        return QString::fromStdString(*status->lastError);
    return parts_.control.message();
}

void VantorelRootViewController::retryFromBanner() {
    if (parts_.recording.startFailure()) {
        reload();
    } else {
        toggleRecording();
    }
}

void VantorelRootViewController::suspend() {
    parts_.audio.stop();
    parts_.store.clearSensitiveState();
    parts_.control.clearSensitiveState();
    parts_.chat.clearSensitiveState();
    setChatPresented(false);
    parts_.stills.clearSensitiveData();
    parts_.thumbnails.clearSensitiveData();
    parts_.images.clearSensitiveData();
    // Files off the GUI thread; a folder that cannot be removed is tried again at the next launch.
    [[maybe_unused]] auto cleaning =
        shell::LoadScope(parts_.calls, this)
            .call([](summaries::SummaryExportFileStore* exports) { return exports->cleanupAll(); }, &parts_.exports);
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
    if (queryMode_ == overlay::ImmersiveQueryMode::Search) {
        search();
        return;
    }
    const auto question = parts_.control.searchQuery().trimmed();
    if (question.isEmpty()) return;
    parts_.control.setSearchQuery({});
    openChat(question, true);
}

QCoro::Task<> VantorelRootViewController::search() {
    const shell::WaitScope scope(this);
    auto frameLoaded = co_await scope.wait(parts_.control.search());
    if (!frameLoaded) co_return;
    const auto frame = *frameLoaded;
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
    const shell::WaitScope scope(this);
    if (co_await scope.wait(parts_.chat.refresh()) && !question.empty()) parts_.chat.ask(std::move(question));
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
    if (openingSlot_ && openingSlot_->anchor_moment_id == momentID.toStdString()) {
        const auto startMs = openingSlot_->slot_start_ms;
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
    recallScreen_->details()->close();
    return true;
}

void VantorelRootViewController::openSummarySlot(const recall_client::DaySlotSummary& slot) {
    // A slot of the summaries leaves the search results.
    parts_.control.dismissSearch();
    parts_.audio.stop();
    // As with a moment: the playhead moves before the screen leaves live.
    bool selected = true;
    if (!slot.anchor_moment_id) {
        parts_.store.select(slot.slot_start_ms);
    } else {
        selected = parts_.store.selectLoaded(QString::fromStdString(*slot.anchor_moment_id));
    }
    enterHistory();
    if (!selected) openSlotAnchor(slot);
}

QCoro::Task<> VantorelRootViewController::openSlotAnchor(recall_client::DaySlotSummary slot) {
    const shell::WaitScope scope(this);
    if (!co_await scope.wait(parts_.store.openMoment(QString::fromStdString(*slot.anchor_moment_id)))) co_return;
    // Still read by the fill, which selects the anchor when its page arrives or finds it gone; or
    // the user opened another moment meanwhile.
    if (parts_.store.isOpeningMoment()) {
        openingSlot_ = std::move(slot);
        co_return;
    }
    const auto selected = parts_.store.selectedMoment();
    if (!selected || selected->id != *slot.anchor_moment_id) parts_.store.select(slot.slot_start_ms);
}

// ---- recording, reload, settings, closing

void VantorelRootViewController::toggleRecording() {
    parts_.recording.toggleRecording();
}

void VantorelRootViewController::reload() {
    parts_.recording.reload();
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

void VantorelRootViewController::openPermissionSettings(onboarding::RequiredPermission permission) {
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
