#include "vantorel/recall/recall_moment_loaders.hpp"

#include <QtCore/QRectF>

#include <utility>

#include "vantorel/overlay/recall_image_repository.hpp"
#include "vantorel/recall/ocr_highlight.hpp"
#include "vantorel/recall/recall_details_text.hpp"
#include "vantorel/recall/recall_prefetch_plan.hpp"
#include "vantorel/shell/load_scope.hpp"
#include "vantorel/shell/lru_cache.hpp"

namespace vantorel::recall {
namespace {

namespace Plan = RecallPrefetchPlan;

// The accessibility page's text while its snapshot loads.
constexpr char kLoadingMarker = ' ';

// The lightness of a decoded still, read in place; nothing for a frame without pixels.
std::optional<Lightness> lightnessOf(const timeline::RecallDisplayFrame& frame) {
    if (const auto& picture = frame.pixelBuffer(); picture && picture->data.size() > 0) {
        return Lightness{picture->y(), picture->width, picture->height, picture->width, 1};
    }
    if (const auto& picture = frame.fallbackImage(); picture && picture->data.size() > 0) {
        // Green carries most of a pixel's lightness.
        return Lightness{picture->data.data() + 1, picture->width, picture->height, std::ptrdiff_t(4) * picture->width,
                         4};
    }
    return std::nullopt;
}

}  // namespace

RecallMomentLoaders::RecallMomentLoaders(const QObject& screen, std::function<void()> changed,
                                         std::function<std::optional<SettledOnShown>()> settled)
    : screen_(&screen),
      changed_(std::move(changed)),
      settled_(std::move(settled)),
      highlightTask_([this](std::string, shell::CancellationToken) -> QCoro::Task<> {
          highlightRegions_.clear();
          highlightLines_.clear();
          if (highlightWhileScrubbing_) co_return;
          if (!repository_ || !highlightAsk_) {
              highlightMomentID_.reset();
              co_return;
          }
          co_await loadHighlightRegions(highlightAsk_->momentID, highlightAsk_->query);
      }),
      textTask_([this](std::string momentID, shell::CancellationToken token) -> QCoro::Task<> {
          co_await loadMomentTexts(std::move(momentID), std::move(token));
      }),
      snapshotTask_([this](std::string artifactID, shell::CancellationToken token) -> QCoro::Task<> {
          co_await loadAccessibilitySnapshot(std::move(artifactID), std::move(token));
      }) {}

void RecallMomentLoaders::setRepository(overlay::RecallImageRepository* repository) {
    repository_ = repository;
}

void RecallMomentLoaders::follow(const Shown& shown) {
    const auto* moment = shown.moment;
    if (auto key = Plan::highlightTaskKey(Plan::highlightKey(moment, shown.search), shown.isScrubbing);
        key != highlightTaskKey_) {
        highlightTaskKey_ = key;
        highlightWhileScrubbing_ = shown.isScrubbing;
        highlightAsk_.reset();
        if (moment && shown.search && !shown.search->query.empty()) {
            highlightAsk_ = HighlightAsk{moment->id, shown.search->query};
        }
        highlightTask_.start(key);
    }
    if (moment && !shown.isScrubbing && repository_ && !texts_.find(moment->id)) textTask_.start(moment->id);
    if (moment && shown.showsAccessibilityPage && moment->accessibility_artifact_id) {
        snapshotTask_.start(*moment->accessibility_artifact_id);
    } else {
        snapshotTask_.cancel();
        snapshot_.clear();
    }
}

QCoro::Task<> RecallMomentLoaders::loadHighlightRegions(std::string momentID, std::string query) {
    const shell::LoadScope scope(screen_);
    highlightMomentID_ = momentID;
    auto evidence = co_await scope.wait(repository_->ocrEvidence(momentID));
    // A load for another moment may have started meanwhile; only the newest one counts.
    if (!evidence || !*evidence || highlightMomentID_ != momentID) co_return;
    highlightLines_ = std::move((*evidence)->regions);
    highlightQuery_ = std::move(query);
    placeHighlight();
    changed_();
}

// The matched words are boxed where the settled still inks them once it is the shown moment's
// still and still decoded; until then, by their share of their line.
void RecallMomentLoaders::placeHighlight() {
    timeline::DisplayFramePtr frame;
    if (const auto settled = settled_(); stills_ && settled && highlightMomentID_ == settled->momentID) {
        frame = stills_->cached(settled->stillID);
    }
    const auto lightness = frame ? lightnessOf(*frame) : std::nullopt;
    highlightRegions_ = OcrHighlight::matching(highlightLines_, highlightQuery_, lightness ? &*lightness : nullptr);
}

QVariantList RecallMomentLoaders::highlightRects(const std::optional<timeline::SettledStill>& settled, double viewWidth,
                                                 double viewHeight) const {
    QVariantList rects;
    if (!settled) return rects;
    const ViewRect content =
        OcrHighlight::contentRect({settled->pixelSize.width(), settled->pixelSize.height()}, {viewWidth, viewHeight});
    for (const auto& region : highlightRegions_) {
        const ViewRect box = OcrHighlight::rect(region, content);
        rects.append(QRectF(box.x, box.y, box.width, box.height));
    }
    return rects;
}

QCoro::Task<> RecallMomentLoaders::loadMomentTexts(std::string momentID, shell::CancellationToken token) {
    QPointer<overlay::RecallImageRepository> repository = repository_;
    if (!repository) co_return;
    const shell::LoadScope scope(screen_, std::move(token));
    auto moment = co_await scope.wait(repository->moment(momentID));
    if (!moment || !*moment) co_return;
    texts_.insert(momentID, {std::move((*moment)->ocr_text), std::move((*moment)->transcript_text)});
    changed_();
}

bool RecallMomentLoaders::isLoadingSnapshot() const {
    return snapshot_ == std::string(1, kLoadingMarker);
}

QCoro::Task<> RecallMomentLoaders::loadAccessibilitySnapshot(std::string artifactID, shell::CancellationToken token) {
    QPointer<overlay::RecallImageRepository> repository = repository_;
    snapshot_.clear();
    if (!repository) co_return;
    snapshot_ = kLoadingMarker;
    changed_();
    const shell::LoadScope scope(screen_, std::move(token));
    auto bytes = co_await repository->data(artifactID);
    if (!scope.isCurrent()) {
        // What a screen gone or moved on no longer shows is not left in memory either.
        if (bytes) shell::zeroBytes(*bytes);
        co_return;
    }
    snapshot_ = bytes ? RecallDetailsText::accessibilitySnapshot(*bytes) : std::string();
    if (bytes) shell::zeroBytes(*bytes);
    changed_();
}

void RecallMomentLoaders::clear() {
    texts_.clear();
    highlightRegions_.clear();
    highlightLines_.clear();
    highlightQuery_.clear();
    highlightMomentID_.reset();
    snapshotTask_.cancel();
    snapshot_.clear();
    highlightTask_.cancel();
    highlightTaskKey_.clear();
    textTask_.cancel();
}

}  // namespace vantorel::recall
