#include "vantorel/summaries/qt/day_summary_panel_model.hpp"

#include <QClipboard>
#include <QGuiApplication>

#include "vantorel/summaries/day_summary_layout.hpp"

namespace vantorel::summaries {

namespace {
constexpr qreal kFollowTopInset = 28;
}

DaySummaryPanelModel::DaySummaryPanelModel(Style style, QObject* parent) : QObject(parent), style_(style) {
    history_.setFollowTopInset(kFollowTopInset);
    connect(&history_, &HistoryDocumentController::detailsToggled, this, &DaySummaryPanelModel::toggleDetails);
    connect(&history_, &HistoryDocumentController::topDayChanged, this, &DaySummaryPanelModel::setTopDayHeading);
    connect(&history_, &HistoryDocumentController::loadMoreRequested, this, &DaySummaryPanelModel::loadMoreRequested);
    connect(&history_, &HistoryDocumentController::slotSelected, this, [this](qint64 slotStartMs) {
        for (const auto& day : history_.summaries()) {
            for (const auto& slot : day.slots) {
                if (slot.slot_start_ms == slotStartMs) {
                    Q_EMIT slotSelected(slot);
                    return;
                }
            }
        }
    });
}

QString DaySummaryPanelModel::dayCountText() const {
    const auto count = history_.summaries().size();
    if (count == 0) {
        return {};
    }
    return count == 1 ? QStringLiteral("1 day") : QStringLiteral("%1 days").arg(count);
}

void DaySummaryPanelModel::setHasPopOut(bool hasPopOut) {
    if (hasPopOut == hasPopOut_) return;
    hasPopOut_ = hasPopOut;
    Q_EMIT hasPopOutChanged();
}

void DaySummaryPanelModel::setSummaries(const std::vector<DaySummary>& summaries) {
    // A refresh hands the same days again most of the time: nothing to copy or redraw then.
    if (summaries == history_.summaries()) return;
    history_.setSummaries(summaries);
    Q_EMIT summariesChanged();
}

void DaySummaryPanelModel::setHistoryOrDay(const std::vector<DaySummary>& history, const DaySummary& day) {
    if (!history.empty()) {
        setSummaries(history);
    } else {
        setSummaries({day});
    }
}

void DaySummaryPanelModel::setPlayheadMs(qint64 playheadMs) {
    history_.setPlayheadMs(playheadMs);
}

void DaySummaryPanelModel::setNowMs(qint64 nowMs) {
    history_.setNowMs(nowMs);
}

void DaySummaryPanelModel::setHasMore(bool hasMore) {
    history_.setHasMore(hasMore);
}

void DaySummaryPanelModel::setIsLoadingMore(bool isLoadingMore) {
    history_.setIsLoadingMore(isLoadingMore);
}

void DaySummaryPanelModel::setFollowPulse(int followPulse) {
    history_.setFollowPulse(followPulse);
}

void DaySummaryPanelModel::popOut() {
    if (hasPopOut_) {
        Q_EMIT popOutRequested();
    }
}

void DaySummaryPanelModel::copyAllLoadedDays() const {
    QGuiApplication::clipboard()->setText(
        QString::fromStdString(DaySummaryClipboard::historyText(history_.summaries(), TimeZone::current())));
}

void DaySummaryPanelModel::toggleDetails(qint64 slotStartMs) {
    if (!expandedSlotStarts_.erase(slotStartMs)) {
        expandedSlotStarts_.insert(slotStartMs);
    }
    history_.setExpandedSlotStarts(expandedSlotStarts_);
}

void DaySummaryPanelModel::setTopDayHeading(const QString& heading) {
    if (heading == topDayHeading_) {
        return;
    }
    topDayHeading_ = heading;
    Q_EMIT topDayHeadingChanged();
}

}  // namespace vantorel::summaries
