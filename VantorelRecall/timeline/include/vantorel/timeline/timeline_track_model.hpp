// The track view's model: lays the moments out through its TimelineLayoutCache for the width the
// view reports and the density the host sets, and hands the view only the runs and favourites
// near the playhead (half the width plus 96 points on either side), each with its drawn size and
// tooltip. The view reads them as row lists keyed by run index and favourite id, so a moving
// playhead adds and removes delegates only at the edges instead of building hundreds anew (a
// year's track shows a run every 5 points). While the view is hidden (the search filmstrip
// stands in its place) the rows stay as they were, and are brought up to date once it shows
// again: a search's hits jump the playhead across the year, and each jump would otherwise build
// a track of delegates nobody sees. An application's runs are drawn in the colour its RunColors
// give at once, and from the first time one of them is shown its colour is sampled; once that is
// in, the runs of that application (and only those: a run now showing another application keeps
// its own) are drawn in it. A click is turned into a time (snapped out of idle gaps) and reported
// through `selectMs`. The recall screen feeds it its moments and playhead.
// Threading: GUI thread; a colour is sampled elsewhere and handed back on it.
#pragma once

#include <QObject>
#include <QColor>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "vantorel/chrome/keyed_row_list.hpp"
#include "vantorel/recall_client/recall_tuning.hpp"
#include "vantorel/timeline/timeline_chrome_values.hpp"
#include "vantorel/timeline/timeline_layout.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace vantorel::timeline {

// One run of the track as its segment draws it (`timelineRunRow`), keyed by its index in the
// layout's runs.
struct TimelineRunRow {
    Q_GADGET
    QML_VALUE_TYPE(timelineRunRow)
    Q_PROPERTY(int index MEMBER index)
    Q_PROPERTY(double centerX MEMBER centerX)
    Q_PROPERTY(double drawnWidth MEMBER drawnWidth)
    Q_PROPERTY(double drawnHeight MEMBER drawnHeight)
    Q_PROPERTY(bool isIdle MEMBER isIdle)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString bundleIdentifier MEMBER bundleIdentifier)
    Q_PROPERTY(QString durationText MEMBER durationText)
    Q_PROPERTY(QString tooltip MEMBER tooltip)
    Q_PROPERTY(bool showsIcon MEMBER showsIcon)
    Q_PROPERTY(bool showsText MEMBER showsText)
    Q_PROPERTY(double colorHue MEMBER colorHue)
    Q_PROPERTY(bool hasTint MEMBER hasTint)
    Q_PROPERTY(QColor tint MEMBER tint)

public:
    int index = 0;
    double centerX = 0;
    double drawnWidth = 1;
    double drawnHeight = 7;
    bool isIdle = false;
    QString name;
    QString bundleIdentifier;
    QString durationText;
    QString tooltip;
    bool showsIcon = false;
    bool showsText = false;
    // The steady hue of a run without a tint of its own.
    double colorHue = 0;
    bool hasTint = false;
    QColor tint;
    bool operator==(const TimelineRunRow&) const = default;
};

// A favourite's star on the track (`timelineFavoriteRow`), keyed by its moment id.
struct TimelineFavoriteRow {
    Q_GADGET
    QML_VALUE_TYPE(timelineFavoriteRow)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(double x MEMBER x)

public:
    QString id;
    double x = 0;
    bool operator==(const TimelineFavoriteRow&) const = default;
};

// Where an application's runs take their colour (the recall screen's icon palette): `now` answers at
// once; `sampled` samples the colour of the run's application, asked once per bundle identifier.
struct RunColors {
    std::function<QColor(const AppUsageRun&)> now;
    std::function<QCoro::Task<QColor>(const AppUsageRun&)> sampled;
};

class TimelineTrackModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double viewportWidth READ viewportWidth WRITE setViewportWidth NOTIFY layoutChanged)
    Q_PROPERTY(double density READ density WRITE setDensity NOTIFY layoutChanged)
    Q_PROPERTY(double contentWidth READ contentWidth NOTIFY layoutChanged)
    Q_PROPERTY(double playheadX READ playheadX NOTIFY layoutChanged)
    // The oldest and the newest moment's times (0 without moments): the span a screen reader's
    // slider of the timeline reads.
    Q_PROPERTY(double oldestMs READ oldestMs NOTIFY layoutChanged)
    Q_PROPERTY(double newestMs READ newestMs NOTIFY layoutChanged)
    Q_PROPERTY(QAbstractItemModel* runRows READ runRows CONSTANT)
    Q_PROPERTY(QAbstractItemModel* favoriteRows READ favoriteRows CONSTANT)
    Q_PROPERTY(double segmentHeight READ segmentHeight CONSTANT)
public:
    // Until the view reports its width.
    static constexpr double initialViewportWidth = 720;
    static constexpr double visibleMargin = 96;
    static constexpr double labelIconWidth = 42;
    static constexpr double labelTextWidth = 92;

    explicit TimelineTrackModel(QObject* parent = nullptr);

    void setMoments(Moments moments);
    void setPlayhead(std::int64_t playheadMs, bool isLive);
    void setTuning(recall_client::RecallVisualTuning tuning);
    // Without them the runs take a steady hue of their own.
    void setRunColors(RunColors colors);
    // Whether the view is on screen; shown from the start.
    void setIsShown(bool shown);

    [[nodiscard]] double viewportWidth() const { return viewportWidth_; }
    void setViewportWidth(double width);
    [[nodiscard]] double density() const { return density_; }
    void setDensity(double density);
    [[nodiscard]] double contentWidth() const { return layout().contentWidth(); }
    [[nodiscard]] double playheadX() const { return layout().playheadX(playheadMs_, isLive_); }
    [[nodiscard]] double oldestMs() const { return moments_->empty() ? 0 : double(moments_->capturedAtMs(0)); }
    [[nodiscard]] double newestMs() const {
        return moments_->empty() ? 0 : double(moments_->capturedAtMs(moments_->size() - 1));
    }
    // Each a TimelineRunRow, and a TimelineFavoriteRow.
    [[nodiscard]] QVariantList visibleRuns() const;
    [[nodiscard]] QVariantList visibleFavorites() const;
    // visibleRuns and visibleFavorites as the view's rows, brought up to date on every change.
    [[nodiscard]] chrome::KeyedRowList* runRows() { return &runRows_; }
    [[nodiscard]] chrome::KeyedRowList* favoriteRows() { return &favoriteRows_; }
    [[nodiscard]] double segmentHeight() const { return tuning_.timelineSegmentHeight; }
    [[nodiscard]] const TimelineLayout& layout() const;

    // A click at content x.
    Q_INVOKABLE void selectAt(double x);

Q_SIGNALS:
    void layoutChanged();
    void selectMs(qint64 ms);

private:
    void showVisibleRows();
    // What the view draws rows for: the viewport around the playhead and a margin either side.
    struct Span {
        double left = 0;
        double right = 0;
    };
    [[nodiscard]] Span visibleSpan() const;
    [[nodiscard]] RunRange visibleRange() const;
    // The sampled colour of the run's application once it is in, else what RunColors give now.
    [[nodiscard]] QColor tintOf(const AppUsageRun& run) const;
    // Starts sampling the colour of each shown application not asked for yet.
    void sampleShownColors();
    static QCoro::Task<> takeSampledColor(QPointer<TimelineTrackModel> model, std::string bundleIdentifier,
                                          QCoro::Task<QColor> sampling);

    Moments moments_ = std::make_shared<const TimelineMoments>();
    mutable TimelineLayoutCache cache_;
    recall_client::RecallVisualTuning tuning_ = recall_client::RecallVisualTuning::standard();
    double viewportWidth_ = initialViewportWidth;
    double density_ = recall_client::RecallVisualTuning::standard().timelineDensity;
    std::int64_t playheadMs_ = 0;
    bool isLive_ = true;
    bool isShown_ = true;
    // A change came while the view was hidden: the rows are behind it.
    bool rowsBehind_ = false;
    RunColors runColors_;
    // Each bundle identifier whose colour was asked for: its sampled colour, none while it is sampled.
    std::map<std::string, std::optional<QColor>> sampledColors_;
    chrome::KeyedRowList runRows_{this};
    chrome::KeyedRowList favoriteRows_{this};
};

// Durations, the zoom strip and the capture status for the chrome's QML.
// The capture status button's texts and look, as QML reads them (`timelineRecordingStatus`).
struct TimelineRecordingStatus {
    Q_GADGET
    QML_VALUE_TYPE(timelineRecordingStatus)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QString help MEMBER help)
    Q_PROPERTY(bool enabled MEMBER enabled)
    Q_PROPERTY(bool glows MEMBER glows)
    Q_PROPERTY(vantorel::timeline::RecordingIndicators::RecordingIndicator indicator MEMBER indicator)

public:
    QString label;
    QString help;
    bool enabled = false;
    bool glows = false;
    RecordingIndicator indicator = RecordingIndicator::Offline;
    bool operator==(const TimelineRecordingStatus&) const = default;
};

class TimelineChromeValues : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double zoomMinimum READ zoomMinimum CONSTANT)
    Q_PROPERTY(double zoomMaximum READ zoomMaximum CONSTANT)
public:
    using QObject::QObject;
    [[nodiscard]] static double zoomMinimum() { return TimelineZoom::minimum; }
    [[nodiscard]] static double zoomMaximum() { return TimelineZoom::maximum; }
    Q_INVOKABLE QString durationText(qint64 milliseconds) const;
    Q_INVOKABLE double zoomTrackPosition(double zoom) const;
    Q_INVOKABLE double zoomStepped(double zoom, double factor) const;
    Q_INVOKABLE double zoomDragged(double originZoom, double dx) const;
    Q_INVOKABLE vantorel::timeline::TimelineRecordingStatus recordingStatus(
        vantorel::timeline::RecordingStates::RecordingState state, bool isChanging) const;
};

}  // namespace vantorel::timeline
