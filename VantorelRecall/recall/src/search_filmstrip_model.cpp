#include "vantorel/recall/search_filmstrip_model.hpp"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>

#include "vantorel/common/clock.hpp"
#include "vantorel/recall/recall_palette.hpp"
#include "vantorel/recall/search_filmstrip_layout.hpp"

namespace vantorel::recall {

namespace {

// "3 d ago, Thursday, Dec 17, 2026, 2:03:07 PM": the shown age, then the capture's local date and
// time to the second (the time zone left out).
QString spokenName(const QString& stamp, std::int64_t capturedAtMs) {
    const QLocale locale;
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(capturedAtMs);
    static const QRegularExpression zone(QStringLiteral("\\s*t+"));
    const QString time = locale.toString(at.time(), locale.timeFormat(QLocale::LongFormat).remove(zone));
    return stamp + QStringLiteral(", ") + locale.toString(at.date(), QStringLiteral("dddd, MMM d, yyyy")) +
           QStringLiteral(", ") + time;
}

}  // namespace

SearchFilmstripModel::SearchFilmstripModel(QObject* parent) : QObject(parent) {
    clock_.setInterval(clockTickMs);
    QObject::connect(&clock_, &QTimer::timeout, this, [this] { setNowMs(common::now_ms()); });
}

void SearchFilmstripModel::setSession(std::optional<overlay::RecallSearchSession> session) {
    // The control model tells of every change of its search state, the same session included.
    if (session == session_) return;
    session_ = std::move(session);
    Q_EMIT layoutChanged();
}

void SearchFilmstripModel::setIsScrubbing(bool scrubbing) {
    if (isScrubbing_ == scrubbing) return;
    isScrubbing_ = scrubbing;
    Q_EMIT layoutChanged();
}

void SearchFilmstripModel::setNowMs(std::int64_t nowMs) {
    nowMs_ = nowMs;
    Q_EMIT layoutChanged();
}

void SearchFilmstripModel::setIsShown(bool shown) {
    if (isShown_ == shown) return;
    isShown_ = shown;
    if (shown) {
        nowMs_ = common::now_ms();
        clock_.start();
    } else {
        clock_.stop();
        viewportReported_ = false;
    }
    Q_EMIT layoutChanged();
}

void SearchFilmstripModel::setViewportWidth(double width) {
    const bool changed = width != viewportWidth_;
    viewportWidth_ = width;
    if (changed) Q_EMIT layoutChanged();
    if (changed || !viewportReported_) {
        viewportReported_ = true;
        Q_EMIT viewportWidthReported(width);
    }
}

double SearchFilmstripModel::contentWidth() const {
    return SearchFilmstripLayout(session_ ? int(session_->frames.size()) : 0, viewportWidth_).contentWidth();
}

double SearchFilmstripModel::offset() const {
    return SearchFilmstripLayout(session_ ? int(session_->frames.size()) : 0, viewportWidth_).offset(selectedIndex());
}

double SearchFilmstripModel::edgeFade() const {
    return SearchFilmstripLayout::edgeFadeFraction(viewportWidth_);
}

QVariantList SearchFilmstripModel::cells() const {
    QVariantList cells;
    if (!session_) return cells;
    const int count = int(session_->frames.size());
    const SearchFilmstripLayout layout(count, viewportWidth_);
    const auto window = layout.visibleIndices(session_->selectedIndex);
    for (int index = window.lower; index < window.upper; ++index) {
        if (index < 0 || index >= count) continue;
        const auto& frame = session_->frames[std::size_t(index)];
        const auto stamp = QString::fromStdString(RelativeStamp::shortStamp(frame.capturedAtMs, nowMs_));
        cells.append(QVariant::fromValue(FilmstripCell{
            index,
            QString::fromStdString(frame.momentId),
            layout.slot(index) * SearchFilmstripLayout::stride,
            index == session_->selectedIndex,
            stamp,
            RecallPalette::appColor(frame.momentId).toQColor(),
            spokenName(stamp, frame.capturedAtMs),
        }));
    }
    return cells;
}

void SearchFilmstripModel::tap(int index) {
    Q_EMIT indexTapped(index);
}

}  // namespace vantorel::recall
