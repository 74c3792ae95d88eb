#include "vantorel/recall/recall_playhead_navigation.hpp"

#include <utility>

#include "vantorel/recall_client/recall_tuning.hpp"

namespace vantorel::recall {
namespace {

constexpr recall_client::RecallVisualTuning kTuning = recall_client::RecallVisualTuning::standard();

}  // namespace

RecallPlayheadNavigation::RecallPlayheadNavigation(Hooks hooks) : hooks_(std::move(hooks)) {
    trackModel_.setTuning(kTuning);
    trackModel_.setDensity(kTuning.timelineDensity * timelineZoom_);
    QObject::connect(&trackModel_, &timeline::TimelineTrackModel::selectMs, this,
                     [this](qint64 ms) { selectTimelineMs(ms); });
}

RecallPlayheadNavigation::~RecallPlayheadNavigation() = default;

NavigationContext RecallPlayheadNavigation::context() const {
    const Position position = hooks_.position();
    return {position.moments, trackModel_.layout(), position.committed, position.search, kTuning.dragPointsPerMoment};
}

void RecallPlayheadNavigation::setTimelineZoom(double zoom) {
    if (zoom == timelineZoom_) return;
    timelineZoom_ = zoom;
    trackModel_.setDensity(kTuning.timelineDensity * zoom);
    hooks_.apply({});
}

void RecallPlayheadNavigation::setIsZoomingTimeline(bool zooming) {
    if (zooming == isZoomingTimeline_) return;
    isZoomingTimeline_ = zooming;
    hooks_.apply(navigator_.zoomingChanged(context(), zooming));
}

void RecallPlayheadNavigation::scroll(double delta, bool isPrecise, bool ended) {
    hooks_.apply(navigator_.handleScroll(context(), delta, isPrecise, ended));
}

void RecallPlayheadNavigation::dragChanged(double translation) {
    hooks_.apply(navigator_.dragChanged(context(), translation, isZoomingTimeline_));
}

void RecallPlayheadNavigation::dragEnded() {
    hooks_.apply(navigator_.dragEnded(context()));
}

void RecallPlayheadNavigation::moveLeft() {
    hooks_.apply(navigator_.moveSelection(context(), -1));
}

void RecallPlayheadNavigation::moveRight() {
    hooks_.apply(navigator_.moveSelection(context(), 1));
}

void RecallPlayheadNavigation::selectTimelineMs(qint64 ms) {
    hooks_.apply(navigator_.selectPlayhead(context(), ms, std::nullopt));
}

}  // namespace vantorel::recall
