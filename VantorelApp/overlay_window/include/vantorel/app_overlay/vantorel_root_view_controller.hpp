// The decisions of the recall overlay's root view: the view's state (live or history, chat shown,
// query mode, focus requests, the failure banner over what the recording supervisor says) and
// every action of the views it composes: search and Ask, stepping through results, opening
// moments, chat and summary slots, the recording's toggle, reload and the settings, and what
// suspend forgets of what was shown. The recording supervisor keeps the daemon and the recording
// going; the QML root view lays out and binds only.
// Threading: GUI thread only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariant>

#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "vantorel/app_supervision/recording_supervisor.hpp"
#include "vantorel/onboarding/required_permission.hpp"
#include "vantorel/overlay/immersive_query_mode.hpp"
#include "vantorel/overlay/recall_image_repository.hpp"
#include "vantorel/overlay/recall_store.hpp"
#include "vantorel/overlay/vantorel_control_model.hpp"
#include "vantorel/recall_client/summary_records.hpp"
#include "vantorel/shell/client_call.hpp"
#include "vantorel/shell/notification_bus.hpp"
#include "vantorel/timeline/recall_image_caches.hpp"

namespace vantorel::chat {
class VantorelChatModel;
}
namespace vantorel::onboarding {
class SystemPermissionCoordinator;
}
namespace vantorel::summaries {
class SummaryExportFileStore;
}
namespace vantorel::recall {
class ArtifactAudioPlayer;
class RecallViewController;
}  // namespace vantorel::recall

namespace vantorel::app_overlay {

struct RootViewParts {
    app::RecordingSupervisor& recording;
    overlay::RecallStore& store;
    overlay::VantorelControlModel& control;
    overlay::RecallImageRepository& images;
    // The decoded stills and thumbnails, which suspend clears.
    timeline::RecallDecodedImageCache& stills;
    timeline::RecallThumbnailCache& thumbnails;
    chat::VantorelChatModel& chat;
    // Whose recall-did-open, recall-will-hide and system-session-will-suspend the view follows.
    shell::NotificationBus& bus;
    recall::ArtifactAudioPlayer& audio;
    onboarding::SystemPermissionCoordinator& permissions;
    // The summary exports, which suspend removes, on the client-call pool `calls`.
    summaries::SummaryExportFileStore& exports;
    shell::ClientCallPool& calls;
    // What lies around the view: the overlay's close, the settings, the History window.
    std::function<void(bool returnFocus)> hideOverlay;
    std::function<void()> showSettings;
    std::function<void()> hideSettings;
    std::function<bool()> settingsPresented;
    // The permission panel's Open Settings for one permission.
    std::function<void(onboarding::RequiredPermission permission)> openPermissionSettings;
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
    Q_PROPERTY(
        vantorel::overlay::ImmersiveQueryModes::ImmersiveQueryMode queryMode READ queryMode NOTIFY queryModeChanged)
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

    // Binds the view's observers: the models' changes, the supervisor's failure, suspend and the
    // overlay's notifications. Call once.
    void install();

    bool isLive() const { return isLive_; }
    void setLive(bool live);
    bool isChatPresented() const { return isChatPresented_; }
    overlay::ImmersiveQueryMode queryMode() const { return queryMode_; }
    QString queryModeTitle() const { return overlay::textsOf(queryMode_).title; }
    QString queryPlaceholder() const { return overlay::textsOf(queryMode_).placeholder; }
    QString queryModeHelp() const { return overlay::textsOf(queryMode_).toggleHelp; }
    int queryFocusRequest() const { return queryFocusRequest_; }
    int standInFocusRequest() const { return standInFocusRequest_; }
    // The banner under the query bar: why the daemon does not start while that lasts (and the
    // recall screen shows moments over it), else why recording is not running.
    bool showsFailureBanner() const;
    QString failureBannerMessage() const;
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
    Q_INVOKABLE void openPermissionSettings(vantorel::onboarding::RequiredPermission permission);
    Q_INVOKABLE void closeOverlay();
    // The summary panel's "Open as a window": the overlay makes way for the History window.
    Q_INVOKABLE void openHistoryWindow();
    void openSummarySlot(const recall_client::DaySlotSummary& slot);
    // The keyboard close, before the overlay's own: closes the chat when it is presented, else
    // the recall screen's details panel when it is open; true when it closed something.
    bool closeInnerView();
    QObject* recallScreen() const;
    void setRecallScreen(QObject* screen);

    // Forgets what was shown: the chat closes, the audio stops, the models and caches let go of
    // what they held.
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

    QCoro::Task<> search();
    QCoro::Task<> chatRefreshThenAsk(std::string question);
    QCoro::Task<> openSlotAnchor(recall_client::DaySlotSummary slot);
    void browseMoment(const QString& momentID, std::optional<std::int64_t> capturedAtMs = std::nullopt);
    // History shown at the playhead's moment, or at the one awaited there.
    void leaveLiveForShownMoment();
    // A moment the store found gone: a summary slot's anchor gives way to the slot's start, the
    // chat's moment brings the chat back with its citation marked.
    void openedMomentNotFound(const QString& momentID);
    void onOverlayOpened(const QVariant& slot);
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
    overlay::ImmersiveQueryMode queryMode_ = overlay::ImmersiveQueryMode::Search;
    int queryFocusRequest_ = 0;
    int standInFocusRequest_ = 0;
    bool installed_ = false;
    QPointer<recall::RecallViewController> recallScreen_;
};

}  // namespace vantorel::app_overlay
