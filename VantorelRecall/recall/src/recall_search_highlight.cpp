#include "vantorel/recall/recall_search_highlight.hpp"

#include <QtCore/QRectF>

#include <utility>

#include "vantorel/overlay/recall_image_repository.hpp"
#include "vantorel/recall/ocr_highlight.hpp"
#include "vantorel/recall/recall_prefetch_plan.hpp"
#include "vantorel/shell/load_scope.hpp"

namespace vantorel::recall {
namespace {

namespace Plan = RecallPrefetchPlan;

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

RecallSearchHighlight::RecallSearchHighlight(Hooks hooks)
    : hooks_(std::move(hooks)), task_([this](std::string, shell::CancellationToken) -> QCoro::Task<> {
          regions_.clear();
          lines_.clear();
          if (whileScrubbing_) co_return;
          if (!repository_ || !ask_) {
              momentID_.reset();
              co_return;
          }
          co_await load(ask_->momentID, ask_->query);
      }) {}

RecallSearchHighlight::~RecallSearchHighlight() = default;

void RecallSearchHighlight::setRepository(overlay::RecallImageRepository* repository) {
    repository_ = repository;
}

void RecallSearchHighlight::follow(const recall_client::RecallMoment* moment,
                                   const overlay::RecallSearchSession* search, bool isScrubbing) {
    auto key = Plan::highlightTaskKey(Plan::highlightKey(moment, search), isScrubbing);
    if (key == taskKey_) return;
    taskKey_ = key;
    whileScrubbing_ = isScrubbing;
    ask_.reset();
    if (moment && search && !search->query.empty()) ask_ = Ask{moment->id, search->query};
    task_.start(key);
}

QCoro::Task<> RecallSearchHighlight::load(std::string momentID, std::string query) {
    const shell::WaitScope scope(this);
    momentID_ = momentID;
    auto evidence = co_await scope.wait(repository_->ocrEvidence(momentID));
    // A load for another moment may have started meanwhile; only the newest one counts.
    if (!evidence || !*evidence || momentID_ != momentID) co_return;
    lines_ = std::move((*evidence)->regions);
    query_ = std::move(query);
    place();
    Q_EMIT loaded();
}

void RecallSearchHighlight::stillSettled() {
    if (!lines_.empty()) place();
}

// The matched words are boxed where the settled still inks them once it is the shown moment's
// still and still decoded; until then, by their share of their line.
void RecallSearchHighlight::place() {
    timeline::DisplayFramePtr frame;
    if (const auto settled = hooks_.settledOnShown(); stills_ && settled && momentID_ == settled->momentID) {
        frame = stills_->cached(settled->stillID);
    }
    const auto lightness = frame ? lightnessOf(*frame) : std::nullopt;
    regions_ = OcrHighlight::matching(lines_, query_, lightness ? &*lightness : nullptr);
}

QVariantList RecallSearchHighlight::rects(double viewWidth, double viewHeight) const {
    QVariantList rects;
    const auto settled = hooks_.settled();
    if (!settled) return rects;
    const ViewRect content =
        OcrHighlight::contentRect({settled->pixelSize.width(), settled->pixelSize.height()}, {viewWidth, viewHeight});
    for (const auto& region : regions_) {
        const ViewRect box = OcrHighlight::rect(region, content);
        rects.append(QRectF(box.x, box.y, box.width, box.height));
    }
    return rects;
}

void RecallSearchHighlight::clear() {
    regions_.clear();
    lines_.clear();
    query_.clear();
    momentID_.reset();
    task_.cancel();
    taskKey_.clear();
}

}  // namespace vantorel::recall
