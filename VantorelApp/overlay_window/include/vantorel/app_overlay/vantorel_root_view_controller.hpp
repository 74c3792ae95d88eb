// The decisions of the recall overlay's root view. From the start of the application, whether the
// overlay is shown or not, it starts the daemon and recording (bootstrap), brings the recording
// back after each pass of the daemon's keep-alive that started the daemon again, refreshes the status and timeline
// while a capture session runs, and reacts to re-activation, suspend and resume. It also holds the view's state (live
// or history, chat shown, query mode, focus requests) and runs every action of the views it composes: search and Ask,
// stepping through results, opening moments, chat and summary slots, recording, reload and the settings. The QML root
// view lays out and binds only. GUI thread only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariant>

#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "vantorel/app/daemon_keep_alive.hpp"
#include "vantorel/overlay/immersive_query_mode.hpp"
#include "vantorel/overlay/recall_image_repository.hpp"
#include "vantorel/overlay/recall_store.hpp"
#include "vantorel/overlay/vantorel_control_model.hpp"
#include "vantorel/recall_client/summary_records.hpp"
#include "vantorel/shell/keyed_task.hpp"

namespace vantorel::app_onboarding {
class OnboardingController;
}
namespace vantorel::chat {
class VantorelChatModel;
}
namespace vantorel::onboarding {
class SystemPermissionCoordinator;
}
namespace vantorel::recall {
class ArtifactAudioPlayer;
class RecallViewController;
}  // namespace vantorel::recall

namespace vantorel::app_overlay {

struct RootViewParts {
    app::DaemonSupervisor& supervisor;
    overlay::RecallStore& store;
    overlay::VantorelControlModel& control;
    overlay::RecallImageRepository& images;
    chat::VantorelChatModel& chat;
    recall::ArtifactAudioPlayer& audio;
    onboarding::SystemPermissionCoordinator& permissions;
    app_onboarding::OnboardingController& onboarding;
    // What lies around the view: the overlay's close and show, the settings, the tray's recording
    // mark.
    std::function<void(bool returnFocus)> hideOverlay;
    // The overlay shown (when the keyring's unlock prompt was dismissed, for its failure card to
    // say that the vault is locked, with its Try Again).
    std::function<void()> showOverlay;
    std::function<void()> showSettings;
    std::function<void()> hideSettings;
    std::function<bool()> settingsPresented;
    // The permission panel's Open Settings for one permission (its RequiredPermission number).
    std::function<void(int permission)> openPermissionSettings;
    // Whether a capture session runs (waiting for its first still, recording or pausing), which
    // the tray's pause row follows, and why nothing records although the user paused nothing
    // (recordingProblem()); called whenever either changes.
    std::function<void(bool recording, const QString& problem)> recordingChanged;
    // The title of the tray's row that asks again for the permissions the recording lacks
    // (askAgainTitle()), empty when none is missing; called whenever it changes.
    std::function<void(const QString& title)> askAgainChanged;
    // The day summaries in the History window of their own.
    std::function<void()> showHistoryWindow;
};

class VantorelRootViewController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* store READ storeObject CONSTANT)
    Q_PROPERTY(QObject* control READ controlObject CONSTANT)
    Q_PROPERTY(QObject* chat READ chatObject CONSTANT)
    Q_PROPERTY(QObject* images READ imagesObject CONSTANT)
    Q_PROPERTY(QObject* audioPlayer READ audioObject CONSTANT)
    Q_PROPERTY(QObject* permissions READ permissionsObject CONSTANT)
    Q_PROPERTY(bool isLive READ isLive WRITE setLive NOTIFY isLiveChanged)
    Q_PROPERTY(bool isChatPresented READ isChatPresented NOTIFY isChatPresentedChanged)
    Q_PROPERTY(QString queryMode READ queryMode NOTIFY queryModeChanged)
    Q_PROPERTY(QString queryModeTitle READ queryModeTitle NOTIFY queryModeChanged)
    Q_PROPERTY(QString queryPlaceholder READ queryPlaceholder NOTIFY queryModeChanged)
    Q_PROPERTY(QString queryModeHelp READ queryModeHelp NOTIFY queryModeChanged)
    Q_PROPERTY(int queryFocusRequest READ queryFocusRequest NOTIFY queryFocusRequestChanged)
    Q_PROPERTY(int standInFocusRequest READ standInFocusRequest NOTIFY standInFocusRequestChanged)
    Q_PROPERTY(bool showsFailureBanner READ showsFailureBanner NOTIFY failureBannerChanged)
    Q_PROPERTY(QString failureBannerMessage READ failureBannerMessage NOTIFY failureBannerChanged)
    Q_PROPERTY(bool canStepOlder READ canStepOlder NOTIFY searchStepsChanged)
    Q_PROPERTY(bool canStepNewer READ canStepNewer NOTIFY searchStepsChanged)
    // The recall screen's controller, which the view hands over once it is made.
    Q_PROPERTY(QObject* recallScreen READ recallScreen WRITE setRecallScreen)

public:
    explicit VantorelRootViewController(RootViewParts parts, QObject* parent = nullptr);

    // Binds the view's tasks and observers: the bootstrap, the keep-alive loop, the recording
    // poll, activation, suspend, resume and the overlay's notifications. Call once.
    void install();

    bool isLive() const { return isLive_; }
    void setLive(bool live);
    bool isChatPresented() const { return isChatPresented_; }
    QString queryMode() const { return overlay::textsOf(queryMode_).rawValue; }
    QString queryModeTitle() const { return overlay::textsOf(queryMode_).title; }
    QString queryPlaceholder() const { return overlay::textsOf(queryMode_).placeholder; }
    QString queryModeHelp() const { return overlay::textsOf(queryMode_).toggleHelp; }
    int queryFocusRequest() const { return queryFocusRequest_; }
    int standInFocusRequest() const { return standInFocusRequest_; }
    // The banner under the query bar: why the daemon does not start while that lasts (and the
    // recall screen shows moments over it), else why recording is not running.
    bool showsFailureBanner() const;
    QString failureBannerMessage() const;
    // Why nothing records although the user paused nothing, whether the overlay shows or not: a
    // daemon that cannot start or cannot be reached, a permission the recording lacks, or the
    // daemon's reason for a failed recording; empty while recording runs or the user paused it.
    QString recordingProblem() const;
    bool canStepOlder() const;
    bool canStepNewer() const;

    // The view's actions.
    Q_INVOKABLE void toggleQueryMode();
    Q_INVOKABLE void submitQuery();
    Q_INVOKABLE void clearQuery();
    Q_INVOKABLE void openChat(const QString& draft, bool send);
    Q_INVOKABLE void closeChat();
    Q_INVOKABLE void openChatMoment(const QString& momentID);
    Q_INVOKABLE void selectSearchFrame(int index);
    Q_INVOKABLE void stepSearch(int step);
    Q_INVOKABLE void toggleRecording();
    // Starts the daemon again after a failed start, else the recording.
    Q_INVOKABLE void retryFromBanner();
    // Starts the daemon (asking for a locked keyring's password again) and refreshes.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void closeSettings();
    // The query bar takes the keyboard, unless something stands in for the recall screen (a
    // standInFocusRequest then): the permission panel, whose first control takes it while the
    // panel shows, or the failure card, whose "Try Again" takes it while nothing is typed (the
    // field has nothing to search then). Before the permissions are first read nothing takes it.
    Q_INVOKABLE void focusQuery();
    // The title of the row that asks again for the permissions recording lacks ("Ask Again for
    // Accessibility"), empty when none is missing; and the asking: each missing one is asked for
    // again, and recording starts once none is missing.
    [[nodiscard]] QString askAgainTitle() const;
    QCoro::Task<> askForMissingPermissions();
    Q_INVOKABLE void openPermissionSettings(int permission);
    Q_INVOKABLE void closeOverlay();
    // The summary panel's "Open as a window": the overlay makes way for the History window.
    Q_INVOKABLE void openHistoryWindow();
    void openSummarySlot(const recall_client::DaySlotSummary& slot);
    // The keyboard close, before the overlay's own: closes the chat when it is presented, else
    // the recall screen's details panel when it is open; true when it closed something.
    bool closeInnerView();
    QObject* recallScreen() const;
    void setRecallScreen(QObject* screen);

    // The view's tasks, run by install(); awaitable on their own for tests.
    QCoro::Task<std::optional<bool>> startDaemonOrReportFailure();
    QCoro::Task<> bootstrap();
    QCoro::Task<> keepDaemonAliveOnce();
    QCoro::Task<> reactivate();
    QCoro::Task<> resume();
    void suspend();

Q_SIGNALS:
    void isLiveChanged();
    void isChatPresentedChanged();
    void queryModeChanged();
    void queryFocusRequestChanged();
    void standInFocusRequestChanged();
    void failureBannerChanged();
    void searchStepsChanged();

private:
    QObject* storeObject() const { return &parts_.store; }
    QObject* controlObject() const { return &parts_.control; }
    QObject* chatObject() const;
    QObject* imagesObject() const { return &parts_.images; }
    QObject* audioObject() const;
    QObject* permissionsObject() const;

    // Whether the keep-alive, re-activation and resume may bring the recording back: every
    // permission is granted and the first-run flow is done (the user has not yet chosen what
    // to skip before it; the bootstrap starts the recording when it ends).
    bool mayRestoreRecording() const;
    QCoro::Task<> pollRecording(shell::CancellationToken token);
    QCoro::Task<> refreshTimeline();
    QCoro::Task<> search();
    QCoro::Task<> chatRefreshThenAsk(std::string question);
    QCoro::Task<> openSlotAnchor(recall_client::DaySlotSummary slot);
    QCoro::Task<> toggleRecordingTask();
    QCoro::Task<> reloadTask();
    void browseMoment(const QString& momentID, std::optional<std::int64_t> capturedAtMs = std::nullopt);
    // History shown at the playhead's moment, or at the one awaited there.
    void leaveLiveForShownMoment();
    // A moment the store found gone: a summary slot's anchor gives way to the slot's start, the
    // chat's moment brings the chat back with its citation marked.
    void openedMomentNotFound(const QString& momentID);
    void onOverlayOpened(const QVariant& slot);
    // Tells the tray whether a session runs and what keeps it from recording, when either changed.
    void tellRecordingState();
    // Why nothing records for lack of a permission, once the permissions are read and the
    // first-run flow is done; empty when none is missing.
    [[nodiscard]] QString missingPermissionsProblem() const;
    void restartRecordingPoll();
    void enterHistory();
    void enterLive();
    void setChatPresented(bool presented);

    RootViewParts parts_;
    bool isLive_ = true;
    bool isChatPresented_ = false;
    // A moment of the chat that the store is opening, until another moment is browsed.
    QString openingChatMoment_;
    // A summary slot whose anchor the store is still reading, until another moment is browsed.
    std::optional<recall_client::DaySlotSummary> openingSlot_;
    overlay::ImmersiveQueryMode queryMode_ = overlay::ImmersiveQueryMode::search;
    int queryFocusRequest_ = 0;
    int standInFocusRequest_ = 0;
    bool installed_ = false;
    QPointer<recall::RecallViewController> recallScreen_;
    bool wasRecording_ = false;
    QString toldProblem_;
    QString toldAskAgain_;
    std::optional<recall_client::DaemonRecordingState> polledState_;
    // A failed start goes to the store's failure state and the banner.
    app::DaemonKeepAlive keepAlive_;
    shell::KeyedTask<int> recordingPoll_;
};

}  // namespace vantorel::app_overlay
