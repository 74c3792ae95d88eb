// The recall screen's search highlight: the words a search matched, boxed on the shown moment's
// still. Their boxes come from the moment's text regions, placed where the settled still inks
// them once it is decoded, and by their share of their line until then.
#include "vantorel/recall/recall_view_controller.hpp"

#include <QtCore/QRectF>

#include "vantorel/overlay/recall_image_repository.hpp"
#include "vantorel/recall/ocr_highlight.hpp"

namespace vantorel::recall {
namespace {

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

QVariantList RecallViewController::highlightRects(double viewWidth, double viewHeight) const {
    QVariantList rects;
    if (!settledStill_) return rects;
    const ViewRect content = OcrHighlight::contentRect(
        {settledStill_->pixelSize.width(), settledStill_->pixelSize.height()}, {viewWidth, viewHeight});
    for (const auto& region : highlightRegions_) {
        const ViewRect box = OcrHighlight::rect(region, content);
        rects.append(QRectF(box.x, box.y, box.width, box.height));
    }
    return rects;
}

QCoro::Task<> RecallViewController::loadHighlightRegions(std::string momentID, std::string query,
                                                         shell::CancellationToken) {
    QPointer<RecallViewController> self(this);
    highlightMomentID_ = momentID;
    auto evidence = co_await repository_->ocrEvidence(momentID);
    // A load for another moment may have started meanwhile; only the newest one counts.
    if (!self || !evidence || highlightMomentID_ != momentID) co_return;
    highlightLines_ = std::move(evidence->regions);
    highlightQuery_ = std::move(query);
    placeHighlight();
    Q_EMIT screenChanged();
}

// The matched words are boxed where the settled still inks them once it is the shown moment's
// still and still decoded; until then, by their share of their line.
void RecallViewController::placeHighlight() {
    const auto shown = shownMomentInTimeline();
    timeline::DisplayFramePtr frame;
    if (stills_ && shown && highlightMomentID_ == shown->id && settledStill_ &&
        settledStill_->id == QString::fromStdString(shown->displayCacheKey())) {
        frame = stills_->cached(settledStill_->id);
    }
    const auto lightness = frame ? lightnessOf(*frame) : std::nullopt;
    highlightRegions_ = OcrHighlight::matching(highlightLines_, highlightQuery_, lightness ? &*lightness : nullptr);
}

}  // namespace vantorel::recall
