// How the recall screen's input moves its playhead, which its QML reaches as
// `controller.navigation`: the arrows, scrolls and drags over the screen, a time chosen on the
// timeline track, and the track's zoom, each answered by the screen's RecallNavigator; and the
// track model that lays the timeline out. What the navigator answers (commit the playhead, open
// a search frame, put scrub previews first) is the screen's to carry out: the screen says where
// it stands when an input arrives and applies the answer, then shows the result. The screen
// relays its own changes as `changed`.
// Threading: GUI thread.
#pragma once

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include "vantorel/recall/recall_navigator.hpp"
#include "vantorel/timeline/timeline_track_model.hpp"

namespace vantorel::recall {

class RecallPlayheadNavigation : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(vantorel::timeline::TimelineTrackModel* trackModel READ trackModel CONSTANT)
    Q_PROPERTY(double timelineZoom READ timelineZoom WRITE setTimelineZoom NOTIFY changed)
    Q_PROPERTY(bool isZoomingTimeline READ isZoomingTimeline WRITE setIsZoomingTimeline NOTIFY changed)
    Q_PROPERTY(bool isScrubbing READ isScrubbing NOTIFY changed)

public:
    // Where the screen stands when an input arrives.
    struct Position {
        const timeline::TimelineMoments& moments;
        Playhead committed;
        // Present in search mode.
        std::optional<SearchPosition> search;
    };

    struct Hooks {
        std::function<Position()> position;
        // Carries out what the navigator answered, then shows the screen as it now stands (an
        // answer of no effects only shows it).
        std::function<void(const NavigationEffects& effects)> apply;
    };

    explicit RecallPlayheadNavigation(Hooks hooks);
    ~RecallPlayheadNavigation() override;

    [[nodiscard]] timeline::TimelineTrackModel* trackModel() { return &trackModel_; }
    [[nodiscard]] const timeline::TimelineTrackModel& track() const { return trackModel_; }
    [[nodiscard]] double timelineZoom() const { return timelineZoom_; }
    void setTimelineZoom(double zoom);
    [[nodiscard]] bool isZoomingTimeline() const { return isZoomingTimeline_; }
    void setIsZoomingTimeline(bool zooming);

    [[nodiscard]] bool isScrubbing() const { return navigator_.isScrubbing(); }
    // The scrub's playhead while one runs, else the committed one.
    [[nodiscard]] Playhead effective(Playhead committed) const { return navigator_.effective(committed); }
    [[nodiscard]] int followPulse() const { return navigator_.followPulse(); }
    [[nodiscard]] int movementDirection() const { return navigator_.movementDirection(); }

    Q_INVOKABLE void scroll(double delta, bool isPrecise, bool ended);
    Q_INVOKABLE void dragChanged(double translation);
    Q_INVOKABLE void dragEnded();
    Q_INVOKABLE void moveLeft();
    Q_INVOKABLE void moveRight();
    Q_INVOKABLE void selectTimelineMs(qint64 ms);

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] NavigationContext context() const;

    Hooks hooks_;
    RecallNavigator navigator_;
    timeline::TimelineTrackModel trackModel_;
    double timelineZoom_ = 1;
    bool isZoomingTimeline_ = false;
};

}  // namespace vantorel::recall
