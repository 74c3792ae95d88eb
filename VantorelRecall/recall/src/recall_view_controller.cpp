#include "vantorel/recall/recall_view_controller.hpp"

#include <QtCore/QSettings>

#include "vantorel/chrome/reduce_motion_setting.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/overlay/recall_image_repository.hpp"
#include "vantorel/overlay/recall_store.hpp"
#include "vantorel/overlay/vantorel_control_model.hpp"
#include "vantorel/recall/app_icon_palette.hpp"
#include "vantorel/recall/artifact_audio_player.hpp"
#include "vantorel/recall/recall_details_text.hpp"
#include "vantorel/recall/recall_prefetch_plan.hpp"
#include "vantorel/recall/recall_text_files.hpp"
#include "vantorel/shell/load_scope.hpp"
#include "vantorel/shell/engine_services.hpp"
#include "vantorel/shell/notification_bus.hpp"
#include "vantorel/shell/vantorel_log.hpp"
#include "vantorel/summaries/qt/day_summary_panel_model.hpp"

namespace vantorel::recall {
namespace {

namespace Plan = RecallPrefetchPlan;

QString text(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
}

QString trimmedTitle(const std::optional<std::string>& title) {
    if (!title) return {};
    return QString::fromStdString(std::string(common::trim_white_space(*title)));
}

timeline::BytesLoader bytesLoader(QPointer<overlay::RecallImageRepository> repository) {
    return [repository](const QString& id, timeline::BytesDone done) {
        auto fetch = [](QPointer<overlay::RecallImageRepository> repository, std::string id,
                        timeline::BytesDone done) -> QCoro::Task<> {
            if (!repository) {
                done(std::nullopt);
                co_return;
            }
            auto bytes = co_await repository->data(std::move(id));
            if (!bytes) {
                done(std::nullopt);
                co_return;
            }
            auto secure = common::SecureBuffer::copy_of(*bytes);
            shell::zeroBytes(*bytes);
            done(std::move(secure));
        };
        [[maybe_unused]] auto running = fetch(repository, id.toStdString(), std::move(done));
    };
}

}  // namespace

RecallViewController::RecallViewController(QObject* parent)
    : QObject(parent),
      moments_(std::make_shared<const timeline::TimelineMoments>()),
      navigation_({
          .position = [this] { return position(); },
          .apply = [this](const NavigationEffects& effects) { apply(effects); },
      }),
      loaders_(*this, [this] { Q_EMIT screenChanged(); }),
      highlight_({
          .settled = [this] { return settledStill_; },
          .settledOnShown = [this]() -> std::optional<RecallSearchHighlight::SettledOnShown> {
              const auto shown = shownMomentInTimeline();
              if (!shown || !settledStill_ ||
                  settledStill_->id != QString::fromStdString(recall_client::displayCacheKey(*shown)))
                  return std::nullopt;
              return RecallSearchHighlight::SettledOnShown{shown->id, settledStill_->id};
          },
      }),
      details_([this] { return shownMoment(); }, loaders_),
      recording_([this] { return isLive_; }) {
    QObject::connect(this, &RecallViewController::screenChanged, &navigation_, &RecallPlayheadNavigation::changed);
    QObject::connect(this, &RecallViewController::screenChanged, &details_, &RecallDetailsPanel::changed);
    QObject::connect(this, &RecallViewController::screenChanged, &recording_, &RecallRecordingControl::changed);
    QObject::connect(this, &RecallViewController::screenChanged, &highlight_, &RecallSearchHighlight::changed);
    QObject::connect(&highlight_, &RecallSearchHighlight::loaded, this, &RecallViewController::screenChanged);
    QObject::connect(&details_, &RecallDetailsPanel::stateChanged, this, [this] { refresh(); });
    QObject::connect(&search_, &RecallSearchNavigation::frameTapped, this,
                     [this](int index) { selectSearchIndex(index); });
    QObject::connect(&search_, &RecallSearchNavigation::viewportWidthReported, navigation_.trackModel(),
                     &timeline::TimelineTrackModel::setViewportWidth);
    QObject::connect(&daySummary_, &RecallDaySummaryBinding::slotSelected, this,
                     [this](const recall_client::DaySlotSummary& slot) { selectSummarySlot(slot); });
    QObject::connect(&daySummary_, &RecallDaySummaryBinding::poppedOut, this, &RecallViewController::popOutHistory);
    QObject::connect(&daySummary_, &RecallDaySummaryBinding::expandedChanged, this, [this] { refresh(); });
    stillPrefetchDelay_.setSingleShot(true);
    stillPrefetchDelay_.setInterval(Plan::stillPrefetchDelayMs);
    stillPrefetchDelay_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&stillPrefetchDelay_, &QTimer::timeout, this, [this] {
        if (!navigation_.isScrubbing()) prefetchAroundSelection();
    });
}

RecallViewController::~RecallViewController() = default;

void RecallViewController::classBegin() {
    using shell::EngineServices;
    stills_ = EngineServices::of<timeline::RecallDecodedImageCache>(this);
    highlight_.setStills(stills_);
    search_.setThumbnails(EngineServices::of<timeline::RecallThumbnailCache>(this));
    textFiles_ = EngineServices::of<RecallTextFiles>(this);
    calls_ = EngineServices::of<shell::ClientCallPool>(this);
    details_.setTextFiles(textFiles_, calls_);
    daySummary_.setSettings(EngineServices::of<QSettings>(this));
    motion_ = EngineServices::of<chrome::ReduceMotionSetting>(this);
    if (motion_) {
        QObject::connect(motion_, &chrome::ReduceMotionSetting::reducesMotionChanged, this, [this] {
            if (stillPlayer_) stillPlayer_->setReduceMotion(reducesMotion());
            Q_EMIT reducesMotionChanged();
        });
    }
    if (auto* palette = EngineServices::of<AppIconPalette>(this)) {
        const auto seed = [](const timeline::AppUsageRun& run) {
            return run.bundleIdentifier().value_or(run.applicationName());
        };
        navigation_.trackModel()->setRunColors({
            .now =
                [palette, seed](const timeline::AppUsageRun& run) {
                    return palette->cachedColor(run.bundleIdentifier(), seed(run));
                },
            .sampled =
                [palette, seed](const timeline::AppUsageRun& run) {
                    return palette->colorAsync(run.bundleIdentifier(), seed(run));
                },
        });
    }
    // In the overlay Space reaches the screen as the bus's audio toggle (the overlay judges the
    // key before any item does); the screen's own rule decides, over the moment with its transcript.
    if (auto* bus = EngineServices::of<shell::NotificationBus>(this)) {
        QObject::connect(bus, &shell::NotificationBus::recallToggleAudio, this, [this] { space(); });
    }
}

// Models.

QObject* RecallViewController::store() const {
    return store_;
}

void RecallViewController::setStore(QObject* object) {
    auto* store = qobject_cast<overlay::RecallStore*>(object);
    if (store == store_) return;
    if (store_) QObject::disconnect(store_, nullptr, this, nullptr);
    store_ = store;
    if (store_) {
        QObject::connect(store_, &overlay::RecallStore::momentsChanged, this, [this] { momentsChanged(); });
        QObject::connect(store_, &overlay::RecallStore::playheadChanged, this, [this] { refresh(); });
        QObject::connect(store_, &overlay::RecallStore::loadStateChanged, this, [this] { refresh(); });
    }
    daySummary_.setStore(store_);
    recording_.setStore(store_);
    Q_EMIT modelsChanged();
    momentsChanged();
}

QObject* RecallViewController::controlModel() const {
    return controlModel_;
}

void RecallViewController::setControlModel(QObject* object) {
    auto* model = qobject_cast<overlay::VantorelControlModel*>(object);
    if (model == controlModel_) return;
    if (controlModel_) QObject::disconnect(controlModel_, nullptr, this, nullptr);
    controlModel_ = model;
    recording_.setControlModel(model);
    if (controlModel_) {
        QObject::connect(controlModel_, &overlay::VantorelControlModel::searchChanged, this,
                         [this] { searchChanged(); });
        QObject::connect(controlModel_, &overlay::VantorelControlModel::statusChanged, this, [this] { refresh(); });
    }
    Q_EMIT modelsChanged();
    searchChanged();
}

QObject* RecallViewController::repository() const {
    return repository_;
}

void RecallViewController::setRepository(QObject* object) {
    auto* repository = qobject_cast<overlay::RecallImageRepository*>(object);
    if (repository == repository_) return;
    repository_ = repository;
    loaders_.setRepository(repository);
    highlight_.setRepository(repository);
    search_.setRepository(repository);
    if (stillPlayer_) stillPlayer_->setLoader(imageLoader());
    Q_EMIT modelsChanged();
    refresh();
}

QObject* RecallViewController::audioPlayer() const {
    return audioPlayer_;
}

void RecallViewController::setAudioPlayer(QObject* object) {
    auto* player = qobject_cast<ArtifactAudioPlayer*>(object);
    if (player == audioPlayer_) return;
    if (audioPlayer_) QObject::disconnect(audioPlayer_, nullptr, this, nullptr);
    audioPlayer_ = player;
    details_.setAudioPlayer(player);
    if (audioPlayer_) QObject::connect(audioPlayer_, &ArtifactAudioPlayer::changed, this, [this] { refresh(); });
    Q_EMIT modelsChanged();
    refresh();
}

void RecallViewController::setIsLive(bool live) {
    if (live == isLive_) return;
    isLive_ = live;
    Q_EMIT isLiveChanged();
    refresh();
}

void RecallViewController::setIsProcessing(bool processing) {
    if (processing == isProcessing_) return;
    isProcessing_ = processing;
    details_.setIsProcessing(processing);
    refresh();
}

void RecallViewController::setOpensSettings(bool opens) {
    if (opens == opensSettings_) return;
    opensSettings_ = opens;
    refresh();
}

void RecallViewController::setPopsOutHistory(bool popsOut) {
    if (popsOut == popsOutHistory_) return;
    popsOutHistory_ = popsOut;
    daySummary_.setHasPopOut(popsOut);
    refresh();
}

timeline::BytesLoader RecallViewController::imageLoader() const {
    return bytesLoader(repository_);
}

void RecallViewController::attachStillPlayer(QObject* object) {
    stillPlayer_ = qobject_cast<timeline::RecallStillPlayer*>(object);
    if (!stillPlayer_) return;
    stillPlayer_->setLoader(imageLoader());
    connect(stillPlayer_, &timeline::RecallStillPlayer::failedChanged, this,
            [this, player = stillPlayer_.data()] { stillFailed(player->failedID()); });
    stillPlayer_->setReduceMotion(reducesMotion());
}

// What the screen reads.

bool RecallViewController::reducesMotion() const {
    return motion_ && motion_->reducesMotion();
}

Playhead RecallViewController::committed() const {
    return {store_ ? store_->playheadMs() : 0, isLive_};
}

const timeline::TimelineMoments& RecallViewController::moments() const {
    return *moments_;
}

const overlay::RecallSearchSession* RecallViewController::searchSession() const {
    if (!controlModel_ || !controlModel_->searchSession()) return nullptr;
    return &*controlModel_->searchSession();
}

std::optional<RecallMoment> RecallViewController::shownMomentInTimeline() const {
    // No other moment stands in for one the store is still reading.
    if (awaitsMoment()) return std::nullopt;
    const auto index = timeline::RecallPlayhead::resolve(effectivePlayhead().playheadMs, moments());
    if (!index) return std::nullopt;
    return moments().at(*index);
}

std::optional<recall_client::RecallMoment> RecallViewController::shownMoment() const {
    auto shown = shownMomentInTimeline();
    if (!shown) return std::nullopt;
    RecallMoment moment = std::move(*shown);
    if (const auto* texts = loaders_.texts(moment.id)) {
        moment.ocr_text = texts->ocrText;
        moment.transcript_text = texts->transcriptText;
    }
    return moment;
}

RecallPlayheadNavigation::Position RecallViewController::position() const {
    std::optional<SearchPosition> search;
    if (const auto* session = searchSession())
        search = SearchPosition{int(session->frames.size()), session->selectedIndex};
    return {moments(), committed(), search};
}

RecallScreenVisibility RecallViewController::visibility() const {
    const auto shown = shownMoment();
    const LoadKind load = store_ && store_->failed() ? LoadKind::failed
                          : isProcessing_            ? LoadKind::processing
                                                     : LoadKind::ready;
    return RecallScreenVisibility::of({
        .hasMoments = !moments_->empty(),
        .isLive = effectiveIsLive(),
        .load = load,
        .hasShownMoment = shown.has_value(),
        .hasDisplayedStill = shown.has_value(),
        .awaitsMoment = awaitsMoment(),
        .knowsAwaitedTime = store_ && store_->openingCapturedAtMs(),
        .settledStillIsShownMoment =
            shown && settledStill_ &&
            settledStill_->id == QString::fromStdString(recall_client::displayCacheKey(*shown)),
        .displayedStillIsUnreadable = !unreadableStillID_.isEmpty() && unreadableStillID_ == displayedArtifactID(),
        .shownHasVisibleTranscript = shown && recall_client::hasVisibleTranscript(*shown),
        .daySummaryExpanded = daySummary_.isExpanded(),
        .hasSearchSession = searchSession() != nullptr,
        .hasThumbnailLoader = repository_ != nullptr,
        .showsDetails = details_.shows(),
        .hasSettingsAction = opensSettings_,
        .hasRecordingAction = controlModel_ != nullptr,
    });
}

RecallMomentIdentity RecallViewController::shown() const {
    const auto moment = shownMoment();
    if (!moment) return {};
    return {
        .present = true,
        .id = QString::fromStdString(moment->id),
        .applicationName = moment->application_name ? text(moment->application_name) : QStringLiteral("Idle"),
        .hasApplication = moment->application_name.has_value(),
        .bundleIdentifier = text(moment->bundle_identifier),
        .windowTitle = trimmedTitle(moment->window_title),
    };
}

RecallCaption RecallViewController::caption() const {
    const auto moment = shownMoment();
    if (!moment) return {};
    const bool active =
        moment->audio_artifact_id && audioPlayer_ && audioPlayer_->playingArtifactID() == moment->audio_artifact_id;
    const bool playing = active && audioPlayer_->isPlaying();
    const bool buffering = active && audioPlayer_->isBuffering();
    const auto content = RecallDetailsText::content(moment->transcript_text);
    return {
        .text = content ? QString::fromStdString(*content) : QString(),
        .canPlay = moment->audio_artifact_id.has_value(),
        .isPlaying = playing,
        .isBuffering = buffering,
        .help = buffering ? QStringLiteral("Cancel audio")
                : playing ? QStringLiteral("Pause audio")
                          : QStringLiteral("Play audio from this moment"),
    };
}

QString RecallViewController::failureMessage() const {
    return store_ ? store_->message() : QString();
}

bool RecallViewController::awaitsMoment() const {
    // A scrub shows the moments it passes, awaited moment or not; its end selects one of them.
    return store_ && store_->isOpeningMoment() && !navigation_.isScrubbing();
}

QString RecallViewController::displayedArtifactID() const {
    const auto shown = shownMomentInTimeline();
    if (!shown) return {};
    return QString::fromStdString(timeline::RecallStillRequestPolicy::artifactID(*shown, navigation_.isScrubbing()));
}

QDateTime RecallViewController::selectedDate() const {
    // The awaited moment's time, not the playhead's, which stands for no moment meanwhile.
    if (awaitsMoment()) {
        const auto awaitedAt = store_->openingCapturedAtMs();
        return awaitedAt ? QDateTime::fromMSecsSinceEpoch(*awaitedAt) : QDateTime();
    }
    const auto shown = shownMomentInTimeline();
    return QDateTime::fromMSecsSinceEpoch(shown ? shown->captured_at_ms : effectivePlayhead().playheadMs);
}

// Input.

void RecallViewController::apply(const NavigationEffects& effects) {
    if (effects.prioritizeScrubPreviews && stills_) stills_->prioritizeScrubPreviews();
    if (effects.commit) commitPlayhead(*effects.commit);
    if (effects.selectSearchFrame) openSearchFrame(*effects.selectSearchFrame);
    refresh();
}

void RecallViewController::commitPlayhead(Playhead playhead) {
    if (store_) store_->select(playhead.playheadMs);
    setIsLive(playhead.isLive);
}

bool RecallViewController::space() {
    // The transcript that decides comes with the moment's text, not with the timeline.
    const auto shown = shownMoment();
    if (RecallNavigator::space(shown ? &*shown : nullptr, effectiveIsLive()) == KeyResult::ignored) return false;
    if (audioPlayer_) audioPlayer_->toggle(*shown);
    return true;
}

void RecallViewController::selectSearchIndex(int index) {
    openSearchFrame(index);
    refresh();
}

// The root view's answer to a selected frame: the overlay browses history at the frame's moment,
// reading the moments around it first when the timeline does not hold it. A moment the timeline
// holds is under the playhead before the screen leaves live, so the first still asked for is its.
void RecallViewController::openSearchFrame(int index) {
    // A moment to read is marked as awaited before the screen leaves live.
    if (!controlModel_ || !store_ || !controlModel_->openFrame(index, *store_)) return;
    Q_EMIT searchFrameOpened(index);
    setIsLive(false);
}

void RecallViewController::selectSummarySlot(const recall_client::DaySlotSummary& slot) {
    // A slot of the summaries leaves the search results; the playhead moves before live is left.
    if (controlModel_) controlModel_->dismissSearch();
    if (audioPlayer_) audioPlayer_->stop();
    if (store_ && !(slot.anchor_moment_id && store_->selectLoaded(QString::fromStdString(*slot.anchor_moment_id))))
        store_->select(slot.slot_start_ms);
    setIsLive(false);
}

// Chrome.

void RecallViewController::reload() {
    auto reloading = [](QPointer<overlay::VantorelControlModel> model,
                        QPointer<overlay::RecallStore> store) -> QCoro::Task<> {
        if (model) co_await model->refreshStatus();
        if (store) co_await store->refreshTimeline(true);
    };
    [[maybe_unused]] auto running = reloading(controlModel_, store_);
}

void RecallViewController::toggleShownAudio() {
    const auto shown = shownMomentInTimeline();
    if (shown && audioPlayer_) audioPlayer_->toggle(*shown);
}

// A still packed into a segment after its moment was loaded is gone from where the moment says:
// the moments around it are read again and the screen asks for the still's new place. A still
// that still cannot be read shows as such.
void RecallViewController::stillFailed(const QString& stillID) {
    if (stillID.isEmpty() || stillID != displayedArtifactID()) return;
    const auto shown = shownMomentInTimeline();
    // The screen is touched only while its scope holds.
    auto rereading = [](shell::WaitScope scope, RecallViewController* screen, QPointer<overlay::RecallStore> store,
                        std::optional<std::string> momentID, QString stillID) -> QCoro::Task<> {
        if (store && momentID) {
            if (!co_await scope.wait(store->rereadAround(QString::fromStdString(*momentID)))) co_return;
        }
        if (screen->displayedArtifactID() != stillID) co_return;
        shell::VantorelLog::error("recall: still could not be read: " + stillID.toStdString(), "overlay");
        screen->unreadableStillID_ = stillID;
        screen->refresh();
    };
    std::optional<std::string> momentID;
    if (shown) momentID = shown->id;
    [[maybe_unused]] auto running = rereading(shell::WaitScope(this), this, store_, std::move(momentID), stillID);
}

void RecallViewController::settle(const QString& stillID, QSizeF pixelSize) {
    settledStill_ = timeline::SettledStill{stillID, pixelSize};
    if (stillID == unreadableStillID_) unreadableStillID_.clear();
    highlight_.stillSettled();
    refresh();
}

// The screen's state changes.

void RecallViewController::momentsChanged() {
    moments_ = store_ ? store_->sharedMoments() : std::make_shared<const timeline::TimelineMoments>();
    navigation_.trackModel()->setMoments(moments_);
    refresh();
}

void RecallViewController::searchChanged() {
    search_.setSession(searchSession());
    refresh();
}

void RecallViewController::refresh() {
    const Playhead effective = effectivePlayhead();
    const bool scrubbing = navigation_.isScrubbing();
    const auto shown = shownMomentInTimeline();
    const auto visible = visibility();
    // Hidden first and shown last, so the track lays out no playhead it does not show.
    auto& track = *navigation_.trackModel();
    if (!visible.timelineTrack) track.setIsShown(false);
    track.setPlayhead(effective.playheadMs, effective.isLive);
    track.setIsShown(visible.timelineTrack);
    search_.follow(searchSession(), scrubbing, visible.filmstrip);
    daySummary_.follow(effective.playheadMs, navigation_.followPulse(), scrubbing);

    details_.follow(shown ? std::optional(shown->id) : std::nullopt);

    if (auto key = Plan::stillTaskKey(shown ? &*shown : nullptr, navigation_.movementDirection(), scrubbing);
        key != stillTaskKey_) {
        stillTaskKey_ = std::move(key);
        stillPrefetchDelay_.stop();
        if (!scrubbing) stillPrefetchDelay_.start();
    }
    highlight_.follow(shown ? &*shown : nullptr, searchSession(), scrubbing);
    loaders_.follow({
        .moment = shown ? &*shown : nullptr,
        .isScrubbing = scrubbing,
        .showsAccessibilityPage = details_.showsAccessibilityPage(),
    });
    if (audioPlayer_ && !scrubbing) audioPlayer_->prefetch(shown ? shown->audio_artifact_id : std::nullopt);
    Q_EMIT screenChanged();
}

void RecallViewController::prefetchAroundSelection() {
    const auto keys = Plan::stillKeys(moments(), effectivePlayhead().playheadMs, navigation_.movementDirection());
    if (keys.empty() || !stills_) return;
    QStringList ids;
    for (const auto& key : keys) ids.append(QString::fromStdString(key));
    stills_->prefetch(ids, imageLoader());
}

void RecallViewController::clearSensitiveState() {
    loaders_.clear();
    highlight_.clear();
    settledStill_.reset();
    unreadableStillID_.clear();
    if (stills_) stills_->clearSensitiveData();
    search_.clearThumbnails();
    if (textFiles_ && calls_) {
        [[maybe_unused]] auto removing =
            shell::LoadScope(*calls_, this).call([](RecallTextFiles* files) { return files->removeAll(); }, textFiles_);
    }
    Q_EMIT screenChanged();
}

}  // namespace vantorel::recall
