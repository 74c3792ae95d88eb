// The recall screen, the overlay's main view, as its QML sees it: what it shows for the moment
// under the playhead (still, application, transcript caption, OCR highlight), and the work that
// follows the playhead: preview stills around it here; how keys, scrolls, drags and clicks move
// the playhead or the search selection in RecallPlayheadNavigation, the filmstrip and its
// thumbnails in RecallSearchNavigation, the search highlight in RecallSearchHighlight, the
// moment's text and snapshot in RecallMomentLoaders, the details pages in RecallDetailsPanel,
// the day summary in RecallDaySummaryBinding, the recording button in RecallRecordingControl.
// The QML reaches those parts through the controller's properties.
// The host gives it the overlay's models; what the host's closures would do (commit the
// playhead, select a search frame, report the visible day, play audio) the controller asks of
// those models itself. Opening the settings and the History window are the host's: signals.
// The still and thumbnail caches, the application palette, the text files, the reduce-motion
// setting and the notification bus are the composition root's, read through the engine that made the screen
// (shell::EngineServices); a screen made outside an engine works without them.
// RecallView.qml lays out and binds; nothing here draws.
// Threading: GUI thread; fetches run through the models' client calls.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSizeF>
#include <QtCore/QTimer>
#include <QtCore/QVariantList>
#include <QtQml/QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vantorel/overlay/recall_search_session.hpp"
#include "vantorel/recall/recall_day_summary_binding.hpp"
#include "vantorel/recall/recall_details_panel.hpp"
#include "vantorel/recall/recall_moment_loaders.hpp"
#include "vantorel/recall/recall_playhead_navigation.hpp"
#include "vantorel/recall/recall_recording_control.hpp"
#include "vantorel/recall/recall_screen_values.hpp"
#include "vantorel/recall/recall_screen_visibility.hpp"
#include "vantorel/recall/recall_search_highlight.hpp"
#include "vantorel/recall/recall_search_navigation.hpp"
#include "vantorel/recall/search_filmstrip_model.hpp"
#include "vantorel/recall_client/summary_records.hpp"
#include "vantorel/shell/client_call.hpp"
#include "vantorel/summaries/qt/day_summary_panel_model.hpp"
#include "vantorel/timeline/recall_image_caches.hpp"
#include "vantorel/timeline/recall_still_player.hpp"

namespace vantorel::chrome {
class ReduceMotionSetting;
}  // namespace vantorel::chrome

namespace vantorel::overlay {
class RecallImageRepository;
class RecallStore;
class VantorelControlModel;
}  // namespace vantorel::overlay

namespace vantorel::recall {

class AppIconPalette;
class ArtifactAudioPlayer;
class RecallTextFiles;

class RecallViewController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QObject* store READ store WRITE setStore NOTIFY modelsChanged)
    Q_PROPERTY(QObject* controlModel READ controlModel WRITE setControlModel NOTIFY modelsChanged)
    Q_PROPERTY(QObject* repository READ repository WRITE setRepository NOTIFY modelsChanged)
    Q_PROPERTY(QObject* audioPlayer READ audioPlayer WRITE setAudioPlayer NOTIFY modelsChanged)
    Q_PROPERTY(bool isLive READ isLive WRITE setIsLive NOTIFY isLiveChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing WRITE setIsProcessing NOTIFY screenChanged)
    Q_PROPERTY(bool opensSettings READ opensSettings WRITE setOpensSettings NOTIFY screenChanged)
    Q_PROPERTY(bool popsOutHistory READ popsOutHistory WRITE setPopsOutHistory NOTIFY screenChanged)

    Q_PROPERTY(vantorel::recall::RecallScreenVisibility visibility READ visibility NOTIFY screenChanged)
    Q_PROPERTY(vantorel::recall::RecallMomentIdentity shown READ shown NOTIFY screenChanged)
    Q_PROPERTY(vantorel::recall::RecallCaption caption READ caption NOTIFY screenChanged)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY screenChanged)
    Q_PROPERTY(QString displayedArtifactID READ displayedArtifactID NOTIFY screenChanged)
    Q_PROPERTY(bool awaitsMoment READ awaitsMoment NOTIFY screenChanged)
    Q_PROPERTY(bool effectiveIsLive READ effectiveIsLive NOTIFY screenChanged)
    Q_PROPERTY(QDateTime selectedDate READ selectedDate NOTIFY screenChanged)
    Q_PROPERTY(QString settledStillID READ settledStillID NOTIFY screenChanged)
    Q_PROPERTY(QSizeF settledPixelSize READ settledPixelSize NOTIFY screenChanged)
    // Whether the desktop asked for less motion; false for a screen made outside an engine.
    Q_PROPERTY(bool reducesMotion READ reducesMotion NOTIFY reducesMotionChanged)

    Q_PROPERTY(vantorel::recall::RecallPlayheadNavigation* navigation READ navigation CONSTANT)
    Q_PROPERTY(vantorel::recall::RecallRecordingControl* recording READ recording CONSTANT)
    Q_PROPERTY(vantorel::recall::RecallSearchHighlight* highlight READ highlight CONSTANT)
    Q_PROPERTY(vantorel::recall::RecallDetailsPanel* details READ details CONSTANT)
    Q_PROPERTY(vantorel::recall::RecallDaySummaryBinding* daySummary READ daySummary CONSTANT)
    Q_PROPERTY(vantorel::recall::RecallSearchNavigation* search READ search CONSTANT)

public:
    explicit RecallViewController(QObject* parent = nullptr);
    ~RecallViewController() override;

    void classBegin() override;
    void componentComplete() override {}

    [[nodiscard]] QObject* store() const;
    void setStore(QObject* store);
    [[nodiscard]] QObject* controlModel() const;
    void setControlModel(QObject* model);
    [[nodiscard]] QObject* repository() const;
    void setRepository(QObject* repository);
    [[nodiscard]] QObject* audioPlayer() const;
    void setAudioPlayer(QObject* player);

    [[nodiscard]] bool isLive() const { return isLive_; }
    void setIsLive(bool live);
    [[nodiscard]] bool isProcessing() const { return isProcessing_; }
    void setIsProcessing(bool processing);
    [[nodiscard]] bool opensSettings() const { return opensSettings_; }
    void setOpensSettings(bool opens);
    [[nodiscard]] bool popsOutHistory() const { return popsOutHistory_; }
    void setPopsOutHistory(bool popsOut);

    [[nodiscard]] RecallScreenVisibility visibility() const;
    [[nodiscard]] RecallMomentIdentity shown() const;
    [[nodiscard]] RecallCaption caption() const;
    [[nodiscard]] QString failureMessage() const;
    [[nodiscard]] QString displayedArtifactID() const;
    // The store reads a moment it was asked to open: the screen shows no moment meanwhile, unless
    // a scrub shows the ones it passes.
    [[nodiscard]] bool awaitsMoment() const;
    [[nodiscard]] Playhead effectivePlayhead() const { return navigation_.effective(committed()); }
    [[nodiscard]] bool effectiveIsLive() const { return effectivePlayhead().isLive; }
    [[nodiscard]] QDateTime selectedDate() const;
    [[nodiscard]] QString settledStillID() const { return settledStill_ ? settledStill_->id : QString(); }
    [[nodiscard]] QSizeF settledPixelSize() const { return settledStill_ ? settledStill_->pixelSize : QSizeF(); }
    [[nodiscard]] bool reducesMotion() const;
    // The moment under the effective playhead, with its text when it has been read.
    [[nodiscard]] std::optional<recall_client::RecallMoment> shownMoment() const;

    [[nodiscard]] RecallPlayheadNavigation* navigation() { return &navigation_; }
    [[nodiscard]] RecallRecordingControl* recording() { return &recording_; }
    [[nodiscard]] RecallSearchHighlight* highlight() { return &highlight_; }
    [[nodiscard]] RecallDetailsPanel* details() { return &details_; }
    [[nodiscard]] RecallDaySummaryBinding* daySummary() { return &daySummary_; }
    [[nodiscard]] RecallSearchNavigation* search() { return &search_; }
    // Still bytes by still id through the repository (for the still player).
    [[nodiscard]] timeline::BytesLoader imageLoader() const;

    // The still player of the view, which fetches stills through the repository.
    Q_INVOKABLE void attachStillPlayer(QObject* player);

    // Space plays the shown moment's audio; true when the key was handled (it then goes no further).
    Q_INVOKABLE bool space();
    Q_INVOKABLE void selectSearchIndex(int index);

    // Chrome.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void toggleShownAudio();
    Q_INVOKABLE void settle(const QString& stillID, QSizeF pixelSize);

    // Lock, sleep, history clearing: forgets the texts, highlights and snapshot, zeroes the
    // still caches and removes the files Open wrote.
    Q_INVOKABLE void clearSensitiveState();

Q_SIGNALS:
    void modelsChanged();
    void isLiveChanged();
    void screenChanged();
    void reducesMotionChanged();
    void openSettings();
    void popOutHistory();
    // A search frame was selected and its moment is being shown: the host browses history.
    void searchFrameOpened(int index);

private:
    [[nodiscard]] Playhead committed() const;
    [[nodiscard]] const timeline::TimelineMoments& moments() const;
    [[nodiscard]] const overlay::RecallSearchSession* searchSession() const;
    // The shown moment as listed, without its text.
    [[nodiscard]] std::optional<RecallMoment> shownMomentInTimeline() const;
    [[nodiscard]] RecallPlayheadNavigation::Position position() const;
    void apply(const NavigationEffects& effects);
    void commitPlayhead(Playhead playhead);
    void openSearchFrame(int index);
    void selectSummarySlot(const recall_client::DaySlotSummary& slot);
    void momentsChanged();
    void searchChanged();
    // The still player could not load the still the screen asks for.
    void stillFailed(const QString& stillID);
    // Restarts the follow-up work whose key changed, then tells the view.
    void refresh();
    void prefetchAroundSelection();

    QPointer<overlay::RecallStore> store_;
    QPointer<overlay::VantorelControlModel> controlModel_;
    QPointer<overlay::RecallImageRepository> repository_;
    QPointer<ArtifactAudioPlayer> audioPlayer_;
    QPointer<timeline::RecallStillPlayer> stillPlayer_;
    timeline::RecallDecodedImageCache* stills_ = nullptr;
    RecallTextFiles* textFiles_ = nullptr;
    // The client-call pool the text files' removal runs on, the engine's with them.
    shell::ClientCallPool* calls_ = nullptr;
    chrome::ReduceMotionSetting* motion_ = nullptr;
    bool isLive_ = true;
    bool isProcessing_ = false;
    bool opensSettings_ = false;
    bool popsOutHistory_ = false;

    timeline::Moments moments_;
    RecallPlayheadNavigation navigation_;
    std::optional<timeline::SettledStill> settledStill_;
    // A still that could not be read, also after its moment was read again.
    QString unreadableStillID_;

    QTimer stillPrefetchDelay_;
    std::string stillTaskKey_;
    RecallSearchNavigation search_;
    RecallMomentLoaders loaders_;
    RecallSearchHighlight highlight_;
    RecallDetailsPanel details_;
    RecallDaySummaryBinding daySummary_;
    RecallRecordingControl recording_;
};

}  // namespace vantorel::recall
