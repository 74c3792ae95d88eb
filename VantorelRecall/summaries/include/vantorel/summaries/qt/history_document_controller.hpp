// The coordinator of the summary history view: it builds the history document into a QML
// TextEdit's QQuickTextDocument when the days or the expanded slots change (and has that
// TextEdit draw only the blocks in its viewport), marks the time
// label of the playhead's slot and of the slot under the pointer, reports the card rectangles
// the HistoryDecorationItem paints (in document coordinates), follows the playhead by asking
// the view to scroll, names the day whose heading has scrolled away, asks once per document for
// older days near the bottom, fills or collapses application icons (from the icon lookup of
// the engine that made its view), and turns link clicks into
// slot selection and details toggling. The QML view holds layout only and calls in here.
// While the view's window is hidden nothing is built: the days are kept and the document is
// brought up to date when the window is shown again.
// Threading: GUI thread only, like the document it edits.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QRectF>
#include <QVariantList>
#include <qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "vantorel/summaries/qt/day_summary_document.hpp"
#include "vantorel/summaries/qt/history_time_label_mark.hpp"

namespace vantorel::chrome {
class AppIconLookup;
}  // namespace vantorel::chrome

namespace vantorel::summaries {

// One copy action of the history's context menu (`historyCopyAction`): its title and the text
// it puts on the clipboard.
struct HistoryCopyAction {
    Q_GADGET
    QML_VALUE_TYPE(historyCopyAction)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString text MEMBER text)

public:
    QString title;
    QString text;
    bool operator==(const HistoryCopyAction&) const = default;
};

// One link of the history as a screen reader reaches it (`historyLink`): what it reads, the
// address it activates, and where its text lies in the document.
struct HistoryLink {
    Q_GADGET
    QML_VALUE_TYPE(historyLink)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString address MEMBER address)
    Q_PROPERTY(QRectF rect MEMBER rect)

public:
    QString name;
    QString address;
    QRectF rect;
    bool operator==(const HistoryLink&) const = default;
};

class HistoryDocumentController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the panel model")
    Q_PROPERTY(QQuickTextDocument* textDocument READ textDocument WRITE setTextDocument NOTIFY textDocumentChanged)
    Q_PROPERTY(qint64 playheadMs READ playheadMs WRITE setPlayheadMs NOTIFY playheadMsChanged)
    Q_PROPERTY(qint64 nowMs READ nowMs WRITE setNowMs NOTIFY nowMsChanged)
    Q_PROPERTY(bool hasMore READ hasMore WRITE setHasMore NOTIFY hasMoreChanged)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore WRITE setIsLoadingMore NOTIFY isLoadingMoreChanged)
    Q_PROPERTY(int followPulse READ followPulse WRITE setFollowPulse NOTIFY followPulseChanged)
    Q_PROPERTY(qreal followTopInset READ followTopInset WRITE setFollowTopInset NOTIFY followTopInsetChanged)
    // Set by the host while the pointer is over a scroll fence: the view then never moves.
    Q_PROPERTY(
        bool pointerInsideFence READ pointerInsideFence WRITE setPointerInsideFence NOTIFY pointerInsideFenceChanged)
    Q_PROPERTY(qreal viewportHeight READ viewportHeight WRITE setViewportHeight NOTIFY viewportHeightChanged)
    Q_PROPERTY(QRectF highlightRect READ highlightRect NOTIFY highlightRectChanged)
    Q_PROPERTY(QRectF hoverRect READ hoverRect NOTIFY hoverRectChanged)
    Q_PROPERTY(qreal contentHeight READ contentHeight NOTIFY contentHeightChanged)
    // The document's links, in its order, in document coordinates.
    Q_PROPERTY(QVariantList links READ links NOTIFY linksChanged)
    Q_PROPERTY(vantorel::summaries::HistoryTimeLabelMark* highlightMark READ highlightMark CONSTANT)
    Q_PROPERTY(vantorel::summaries::HistoryTimeLabelMark* hoverMark READ hoverMark CONSTANT)

public:
    explicit HistoryDocumentController(QObject* parent = nullptr);

    [[nodiscard]] QQuickTextDocument* textDocument() const { return textDocument_; }
    void setTextDocument(QQuickTextDocument* document);
    [[nodiscard]] qint64 playheadMs() const { return playheadMs_; }
    void setPlayheadMs(qint64 playheadMs);
    [[nodiscard]] qint64 nowMs() const { return nowMs_; }
    void setNowMs(qint64 nowMs);
    [[nodiscard]] bool hasMore() const { return hasMore_; }
    void setHasMore(bool hasMore);
    [[nodiscard]] bool isLoadingMore() const { return isLoadingMore_; }
    void setIsLoadingMore(bool isLoadingMore);
    [[nodiscard]] int followPulse() const { return followPulse_; }
    void setFollowPulse(int followPulse);
    [[nodiscard]] qreal followTopInset() const { return followTopInset_; }
    void setFollowTopInset(qreal inset);
    [[nodiscard]] bool pointerInsideFence() const { return pointerInsideFence_; }
    void setPointerInsideFence(bool inside);
    [[nodiscard]] qreal viewportHeight() const { return viewportHeight_; }
    void setViewportHeight(qreal height);
    [[nodiscard]] QRectF highlightRect() const { return highlightRect_; }
    [[nodiscard]] QRectF hoverRect() const { return hoverRect_; }
    [[nodiscard]] qreal contentHeight() const;
    [[nodiscard]] QVariantList links() const { return links_; }
    [[nodiscard]] HistoryTimeLabelMark* highlightMark() { return &highlightMark_; }
    [[nodiscard]] HistoryTimeLabelMark* hoverMark() { return &hoverMark_; }

    // New summaries: the document is built again from them when it is next shown.
    void setSummaries(std::vector<DaySummary> summaries);
    void setExpandedSlotStarts(std::set<std::int64_t> expanded);
    [[nodiscard]] const std::vector<DaySummary>& summaries() const { return summaries_; }
    [[nodiscard]] const DaySummaryDocument::Layout& layout() const { return layout_; }
    [[nodiscard]] std::optional<std::int64_t> highlightedSlot() const { return highlightedSlot_; }

    // Points are in document coordinates (the TextEdit's, less its padding).
    Q_INVOKABLE bool activateLink(const QString& address);
    Q_INVOKABLE void hoverAt(qreal x, qreal y);
    Q_INVOKABLE void hoverLeft();
    Q_INVOKABLE void scrolled(qreal contentY);
    Q_INVOKABLE bool followPlayhead();
    // The copy actions offered at a point, each a HistoryCopyAction.
    Q_INVOKABLE QVariantList contextActions(qreal x, qreal y) const;
    Q_INVOKABLE void copyText(const QString& text) const;

Q_SIGNALS:
    void textDocumentChanged();
    void playheadMsChanged();
    void nowMsChanged();
    void hasMoreChanged();
    void isLoadingMoreChanged();
    void followPulseChanged();
    void followTopInsetChanged();
    void pointerInsideFenceChanged();
    void viewportHeightChanged();
    void highlightRectChanged();
    void hoverRectChanged();
    void contentHeightChanged();
    void linksChanged();
    void slotSelected(qint64 slotStartMs);
    void detailsToggled(qint64 slotStartMs);
    void loadMoreRequested();
    // An empty heading: no day heading has scrolled away.
    void topDayChanged(const QString& heading);
    void scrollRequested(qreal contentY);
    // Around a rebuild, so that the view can keep its selection where it still fits.
    void documentWillRebuild();
    void documentRebuilt();

private:
    [[nodiscard]] QTextDocument* document() const;
    // The icon lookup of the engine that made the view showing the document; none without one.
    [[nodiscard]] chrome::AppIconLookup* iconLookup() const;
    // Whether the view is on screen: not while the window it is in is hidden.
    [[nodiscard]] bool isShown() const;
    void watchWindow(QQuickWindow* window);
    // Rebuilds when the days or the expanded set differ from the document's, refreshes the
    // highlight, and follows the playhead on a new pulse or when its slot changed.
    void apply();
    void rebuild();
    // Moves the card and the accent to the playhead's slot when that changed.
    void refreshHighlight();
    // The card and hover rectangles and the content height anew, once the layout has settled.
    void scheduleGeometryRefresh();
    [[nodiscard]] std::optional<std::int64_t> targetSlot() const;
    [[nodiscard]] std::optional<QRectF> boundingRect(std::int64_t slotStartMs) const;
    // Draws the time labels of the playhead's and the pointer's slots over the text (only the
    // pointer's when `hoverOnly`), where they are laid out now; the document's own labels are
    // never restyled.
    void refreshMarks(bool hoverOnly = false);
    // The links where they are laid out now; a slot's link reads its title line.
    void refreshLinks();
    // Each application icon placeholder in the ranges from the shared icon cache at once, else
    // after its look-up (one per application at a time); one without an application or an icon
    // collapses.
    void fillIcons(const std::vector<CharacterRange>& ranges);
    QCoro::Task<> loadIcon(chrome::AppIconLookup& lookup, QString bundleIdentifier);
    [[nodiscard]] static std::map<QString, std::vector<int>> iconPlaceholders(
        QTextDocument& text, const std::vector<CharacterRange>& ranges);
    // Shows the icons found and collapses the placeholders of those known to have none, in the ranges.
    void settleIcons(const std::map<QString, std::optional<QImage>>& icons, const std::vector<CharacterRange>& ranges);
    [[nodiscard]] std::optional<int> positionAt(qreal x, qreal y) const;
    void setHighlightRect(const QRectF& rect);
    void setHoverRect(const QRectF& rect);
    [[nodiscard]] const DaySlotSummary* findSlot(std::int64_t slotStartMs) const;
    [[nodiscard]] QString slotState(std::int64_t slotStartMs) const;
    [[nodiscard]] const DaySummary* findDay(std::int64_t dayStartMs) const;

    QPointer<QQuickTextDocument> textDocument_;
    QPointer<QQuickWindow> window_;
    std::set<QString> loadingIcons_;
    std::vector<DaySummary> summaries_;
    std::set<std::int64_t> expandedSlotStarts_;
    // The document no longer shows the summaries and expanded slots: the next apply rebuilds it.
    bool isStale_ = true;
    // What the document shows and the zone it was written in; nothing before its first build.
    std::optional<DaySummaryDocument::Content> shown_;
    std::optional<TimeZone> shownZone_;
    DaySummaryDocument::Layout layout_;
    qint64 playheadMs_ = 0;
    qint64 nowMs_ = 0;
    bool hasMore_ = false;
    bool isLoadingMore_ = false;
    int followPulse_ = 0;
    int lastFollowPulse_ = 0;  // advances only when a follow scrolled
    qreal followTopInset_ = 0;
    bool pointerInsideFence_ = false;
    qreal viewportHeight_ = 0;
    qreal contentY_ = 0;
    std::optional<std::int64_t> highlightedSlot_;
    std::optional<std::int64_t> hoveredSlot_;
    QRectF highlightRect_;
    QRectF hoverRect_;
    HistoryTimeLabelMark highlightMark_{this};
    HistoryTimeLabelMark hoverMark_{this};
    QVariantList links_;
    bool requestedLoadMore_ = false;  // latched until the next rebuild
    bool geometryRefreshScheduled_ = false;
    QString topDayHeading_;
};

}  // namespace vantorel::summaries
