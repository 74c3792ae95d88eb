// The model of the summaries panel: a header with the title, the number of loaded days and an
// optional pop-out, then the empty state or the history view with a chip naming the day the
// reader is in once its heading has scrolled away. It owns only two pieces of view state (the
// expanded slots and the chip's heading); the host (the recall screen or the History window)
// feeds it the loaded days, playhead, clock and paging flags through the setters below and
// answers its three requests (a slot chosen, older days wanted, pop-out).
// Threading: GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <qqmlregistration.h>
#include <set>
#include <vector>

#include "vantorel/summaries/qt/history_document_controller.hpp"

namespace vantorel::summaries {

class DaySummaryPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the host that feeds it")
    Q_PROPERTY(Style style READ style CONSTANT)
    Q_PROPERTY(bool hasPopOut READ hasPopOut NOTIFY hasPopOutChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY summariesChanged)
    Q_PROPERTY(QString dayCountText READ dayCountText NOTIFY summariesChanged)
    Q_PROPERTY(QString topDayHeading READ topDayHeading NOTIFY topDayHeadingChanged)
    Q_PROPERTY(bool chipIsToday READ chipIsToday NOTIFY topDayHeadingChanged)
    Q_PROPERTY(vantorel::summaries::HistoryDocumentController* history READ history CONSTANT)

public:
    enum class Style { Overlay, Window };
    Q_ENUM(Style)

    explicit DaySummaryPanelModel(Style style, QObject* parent = nullptr);

    [[nodiscard]] Style style() const { return style_; }
    [[nodiscard]] bool hasPopOut() const { return hasPopOut_; }
    [[nodiscard]] bool isEmpty() const { return history_.summaries().empty(); }
    [[nodiscard]] QString dayCountText() const;
    [[nodiscard]] QString topDayHeading() const { return topDayHeading_; }
    [[nodiscard]] bool chipIsToday() const { return topDayHeading_.startsWith(QStringLiteral("Today")); }
    [[nodiscard]] HistoryDocumentController* history() { return &history_; }
    [[nodiscard]] const std::set<std::int64_t>& expandedSlotStarts() const { return expandedSlotStarts_; }

    // What the host feeds.
    void setHasPopOut(bool hasPopOut);
    void setSummaries(const std::vector<DaySummary>& summaries);
    // The summary history, or the shown day's summary alone while the history is still empty.
    void setHistoryOrDay(const std::vector<DaySummary>& history, const DaySummary& day);
    void setPlayheadMs(qint64 playheadMs);
    void setNowMs(qint64 nowMs);
    void setHasMore(bool hasMore);
    void setIsLoadingMore(bool isLoadingMore);
    void setFollowPulse(int followPulse);

    Q_INVOKABLE void popOut();
    Q_INVOKABLE void copyAllLoadedDays() const;
    Q_INVOKABLE void toggleDetails(qint64 slotStartMs);

Q_SIGNALS:
    void hasPopOutChanged();
    void summariesChanged();
    void topDayHeadingChanged();
    // What the host answers.
    void slotSelected(const vantorel::summaries::DaySlotSummary& slot);
    void loadMoreRequested();
    void popOutRequested();

private:
    void setTopDayHeading(const QString& heading);

    const Style style_;
    bool hasPopOut_ = false;
    std::set<std::int64_t> expandedSlotStarts_;
    QString topDayHeading_;
    HistoryDocumentController history_;
};

}  // namespace vantorel::summaries
