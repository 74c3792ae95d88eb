#include "vantorel/timeline/timeline_track_model.hpp"

#include <QCoreApplication>

#include <vector>

#include "vantorel/timeline/timeline_chrome_values.hpp"

namespace vantorel::timeline {

namespace {

// A steady hue per application, from its bundle identifier or else its name, until the colours
// sampled from application icons are available.
double colorHue(const AppUsageRun& run) {
    const std::string& seed = run.bundleIdentifier() ? *run.bundleIdentifier() : run.applicationName();
    std::uint32_t hash = 2166136261u;
    for (const unsigned char c : seed) hash = (hash ^ c) * 16777619u;
    return double(hash % 360) / 360.0;
}

// In the interface's language, as the strip's other texts are: through the installed translator,
// in the strip's own translation context.
QString idleRunText() {
    return QCoreApplication::translate("AppUsageTimeline", "No recording during this time");
}

}  // namespace

TimelineTrackModel::TimelineTrackModel(QObject* parent) : QObject(parent) {
    runRows_.setKeyRole(QStringLiteral("index"));
    favoriteRows_.setKeyRole(QStringLiteral("id"));
    connect(this, &TimelineTrackModel::layoutChanged, this, &TimelineTrackModel::showVisibleRows);
    showVisibleRows();
}

void TimelineTrackModel::showVisibleRows() {
    rowsBehind_ = !isShown_;
    if (rowsBehind_) return;
    runRows_.setRows(visibleRuns());
    favoriteRows_.setRows(visibleFavorites());
    sampleShownColors();
}

void TimelineTrackModel::setIsShown(bool shown) {
    isShown_ = shown;
    if (shown && rowsBehind_) showVisibleRows();
}

void TimelineTrackModel::setRunColors(RunColors colors) {
    runColors_ = std::move(colors);
    sampledColors_.clear();
    Q_EMIT layoutChanged();
}

void TimelineTrackModel::sampleShownColors() {
    if (!runColors_.sampled) return;
    // All are noted before any is asked: a colour the sampler already knows comes back at once,
    // and the rows it redraws must not ask again.
    std::vector<AppUsageRun> asking;
    const RunRange range = visibleRange();
    for (std::size_t i = range.first; i < range.end; ++i) {
        const AppUsageRun& run = layout().runs()[i];
        if (run.isIdle || !run.bundleIdentifier() || run.bundleIdentifier()->empty()) continue;
        if (sampledColors_.try_emplace(*run.bundleIdentifier()).second) asking.push_back(run);
    }
    for (const AppUsageRun& run : asking) {
        [[maybe_unused]] auto taking = takeSampledColor(this, *run.bundleIdentifier(), runColors_.sampled(run));
    }
}

QCoro::Task<> TimelineTrackModel::takeSampledColor(QPointer<TimelineTrackModel> model, std::string bundleIdentifier,
                                                   QCoro::Task<QColor> sampling) {
    const QColor color = co_await std::move(sampling);
    if (!model) co_return;
    const auto asked = model->sampledColors_.find(bundleIdentifier);
    // New RunColors came meanwhile, and have not asked for it.
    if (asked == model->sampledColors_.end()) co_return;
    asked->second = color;
    model->showVisibleRows();
}

const TimelineLayout& TimelineTrackModel::layout() const {
    return cache_.layout(moments_, std::max(viewportWidth_, 1.0), density_);
}

void TimelineTrackModel::setMoments(Moments moments) {
    moments_ = moments ? std::move(moments) : std::make_shared<const TimelineMoments>();
    Q_EMIT layoutChanged();
}

void TimelineTrackModel::setPlayhead(std::int64_t playheadMs, bool isLive) {
    if (playheadMs == playheadMs_ && isLive == isLive_) return;
    playheadMs_ = playheadMs;
    isLive_ = isLive;
    Q_EMIT layoutChanged();
}

void TimelineTrackModel::setTuning(recall_client::RecallVisualTuning tuning) {
    tuning_ = tuning;
    Q_EMIT layoutChanged();
}

void TimelineTrackModel::setViewportWidth(double width) {
    if (width == viewportWidth_) return;
    viewportWidth_ = width;
    Q_EMIT layoutChanged();
}

void TimelineTrackModel::setDensity(double density) {
    if (density == density_) return;
    density_ = density;
    Q_EMIT layoutChanged();
}

TimelineTrackModel::Span TimelineTrackModel::visibleSpan() const {
    const double px = playheadX();
    const double reach = viewportWidth_ / 2 + visibleMargin;
    return {px - reach, px + reach};
}

RunRange TimelineTrackModel::visibleRange() const {
    const Span span = visibleSpan();
    return layout().runsIntersecting(span.left, span.right);
}

QVariantList TimelineTrackModel::visibleRuns() const {
    const TimelineLayout& placed = layout();
    const RunRange range = visibleRange();
    QVariantList runs;
    for (std::size_t i = range.first; i < range.end; ++i) {
        const AppUsageRun& run = placed.runs()[i];
        const bool last = i + 1 == placed.runs().size();
        const double drawnWidth = std::max(last ? run.width : run.width - tuning_.timelineSegmentGap, 1.0);
        const QString duration = QString::fromStdString(DurationFormatter::shortText(run.durationMs()));
        const QString name = QString::fromStdString(run.applicationName());
        TimelineRunRow row;
        row.index = int(i);
        row.centerX = run.startX + run.width / 2;
        row.drawnWidth = drawnWidth;
        row.drawnHeight = run.isIdle ? 7.0 : tuning_.timelineSegmentHeight;
        row.isIdle = run.isIdle;
        row.name = name;
        row.bundleIdentifier = QString::fromStdString(run.bundleIdentifier().value_or(std::string()));
        row.durationText = duration;
        row.tooltip = (run.isIdle ? idleRunText() : name) + QStringLiteral(" · ") + duration;
        row.showsIcon = !run.isIdle && drawnWidth >= labelIconWidth;
        row.showsText = !run.isIdle && drawnWidth >= labelTextWidth;
        row.colorHue = colorHue(run);
        row.hasTint = runColors_.now && !run.isIdle;
        if (row.hasTint) row.tint = tintOf(run);
        runs.push_back(QVariant::fromValue(row));
    }
    return runs;
}

QColor TimelineTrackModel::tintOf(const AppUsageRun& run) const {
    if (run.bundleIdentifier()) {
        const auto sampled = sampledColors_.find(*run.bundleIdentifier());
        if (sampled != sampledColors_.end() && sampled->second) return *sampled->second;
    }
    return runColors_.now(run);
}

QVariantList TimelineTrackModel::visibleFavorites() const {
    const Span span = visibleSpan();
    QVariantList favorites;
    for (const TimelineFavorite& favorite : layout().favorites()) {
        if (favorite.x >= span.left && favorite.x <= span.right) {
            favorites.push_back(
                QVariant::fromValue(TimelineFavoriteRow{QString::fromStdString(favorite.id), favorite.x}));
        }
    }
    return favorites;
}

void TimelineTrackModel::selectAt(double x) {
    const TimelineLayout& placed = layout();
    Q_EMIT selectMs(placed.snapToRecordedMs(placed.ms(x), 0));
}

QString TimelineChromeValues::durationText(qint64 milliseconds) const {
    return QString::fromStdString(DurationFormatter::shortText(milliseconds));
}

double TimelineChromeValues::zoomTrackPosition(double zoom) const {
    return TimelineZoom::trackPosition(zoom);
}

double TimelineChromeValues::zoomStepped(double zoom, double factor) const {
    return TimelineZoom::stepped(zoom, factor);
}

double TimelineChromeValues::zoomDragged(double originZoom, double dx) const {
    return TimelineZoom::dragged(originZoom, dx);
}

TimelineRecordingStatus TimelineChromeValues::recordingStatus(RecordingState state, bool isChanging) const {
    const RecordingStatus status = RecordingStatus::of(state, isChanging);
    return {
        .label = QString::fromUtf8(status.label.data(), qsizetype(status.label.size())),
        .help = QString::fromUtf8(status.help.data(), qsizetype(status.help.size())),
        .enabled = status.enabled,
        .glows = status.glows,
        .indicator = status.indicator,
    };
}

}  // namespace vantorel::timeline
