#include "vantorel/summaries/qt/history_document_controller.hpp"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextImageFormat>
#include <QUrl>

#include "vantorel/chrome/app_icon_lookup.hpp"
#include "vantorel/summaries/day_summary_layout.hpp"

namespace vantorel::summaries {
namespace {

namespace D = DaySummaryDocument;

// Room between the view's edges and the document, as the QML view pads its TextEdit.
constexpr qreal kVerticalInset = 14;
constexpr qreal kCardOutset = 7;
constexpr qreal kLoadMoreDistance = 400;

QColor accentAt(float alpha) {
    QColor colour = D::accentColor();
    colour.setAlphaF(alpha);
    return colour;
}

}  // namespace

HistoryDocumentController::HistoryDocumentController(QObject* parent) : QObject(parent) {}

QTextDocument* HistoryDocumentController::document() const {
    return textDocument_ ? textDocument_->textDocument() : nullptr;
}

void HistoryDocumentController::setTextDocument(QQuickTextDocument* document) {
    if (textDocument_ == document) {
        return;
    }
    textDocument_ = document;
    if (QTextDocument* text = this->document()) {
        text->setUndoRedoEnabled(false);
        // A new width reflows the text: the cards follow their slots.
        connect(text->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] {
            refreshHighlight(true);
            if (hoveredSlot_) {
                setHoverRect(boundingRect(*hoveredSlot_).value_or(QRectF()));
            }
            Q_EMIT contentHeightChanged();
        });
    }
    renderedSummaries_.reset();
    Q_EMIT textDocumentChanged();
    apply();
}

void HistoryDocumentController::setSummaries(std::vector<DaySummary> summaries) {
    summaries_ = std::move(summaries);
    apply();
}

void HistoryDocumentController::apply() {
    const auto before = highlightedSlot_;
    if (!renderedSummaries_ || *renderedSummaries_ != summaries_ || renderedExpandedSlotStarts_ != expandedSlotStarts_) {
        rebuild();
    } else {
        refreshHighlight(false);
    }
    if (followPulse_ != lastFollowPulse_) {
        if (followPlayhead()) {
            lastFollowPulse_ = followPulse_;
        }
    } else if (highlightedSlot_ && highlightedSlot_ != before) {
        followPlayhead();
    }
}

void HistoryDocumentController::setExpandedSlotStarts(std::set<std::int64_t> expanded) {
    expandedSlotStarts_ = std::move(expanded);
    apply();
}

void HistoryDocumentController::setPlayheadMs(qint64 playheadMs) {
    playheadMs_ = playheadMs;
    Q_EMIT playheadMsChanged();
    apply();
}

void HistoryDocumentController::setNowMs(qint64 nowMs) {
    // A new clock alone never rebuilds the document; the next rebuild uses it.
    nowMs_ = nowMs;
    Q_EMIT nowMsChanged();
}

void HistoryDocumentController::setHasMore(bool hasMore) {
    hasMore_ = hasMore;
    Q_EMIT hasMoreChanged();
}

void HistoryDocumentController::setIsLoadingMore(bool isLoadingMore) {
    isLoadingMore_ = isLoadingMore;
    Q_EMIT isLoadingMoreChanged();
}

void HistoryDocumentController::setFollowPulse(int followPulse) {
    followPulse_ = followPulse;
    Q_EMIT followPulseChanged();
    apply();
}

void HistoryDocumentController::setFollowTopInset(qreal inset) {
    followTopInset_ = inset;
    Q_EMIT followTopInsetChanged();
}

void HistoryDocumentController::setPointerInsideFence(bool inside) {
    pointerInsideFence_ = inside;
    Q_EMIT pointerInsideFenceChanged();
    if (!inside && followPulse_ != lastFollowPulse_ && followPlayhead()) {
        lastFollowPulse_ = followPulse_;
    }
}

void HistoryDocumentController::setViewportHeight(qreal height) {
    viewportHeight_ = height;
    Q_EMIT viewportHeightChanged();
}

qreal HistoryDocumentController::contentHeight() const {
    const QTextDocument* text = document();
    return text ? text->size().height() + 2 * kVerticalInset : 0;
}

void HistoryDocumentController::rebuild() {
    QTextDocument* text = document();
    if (!text) {
        return;
    }
    renderedSummaries_ = summaries_;
    renderedExpandedSlotStarts_ = expandedSlotStarts_;
    Q_EMIT documentWillRebuild();
    layout_ = D::build(*text, summaries_, nowMs_, expandedSlotStarts_, TimeZone::current());
    highlightedSlot_.reset();
    hoveredSlot_.reset();
    setHoverRect({});
    requestedLoadMore_ = false;
    Q_EMIT documentRebuilt();
    fillIcons();
    refreshHighlight(false);
    Q_EMIT contentHeightChanged();
    scrolled(contentY_);
}

std::optional<std::int64_t> HistoryDocumentController::targetSlot() const {
    const auto zone = TimeZone::current();
    for (const auto& day : summaries_) {
        if (auto slot = DaySummaryLayout::highlightedSlotStartMs(playheadMs_, day.slots, zone)) {
            return slot;
        }
    }
    return std::nullopt;
}

void HistoryDocumentController::refreshHighlight(bool force) {
    if (!document()) {
        return;
    }
    const auto target = targetSlot();
    if (!force && highlightedSlot_ == target) {
        return;
    }
    if (highlightedSlot_) {
        restoreTimeLabel(*highlightedSlot_);
    }
    if (hoveredSlot_ && hoveredSlot_ != target) {
        styleTimeLabel(*hoveredSlot_, accentAt(0.88F));
    }
    highlightedSlot_ = target;
    if (!target) {
        setHighlightRect({});
        return;
    }
    styleTimeLabel(*target, D::accentColor());
    setHighlightRect(boundingRect(*target).value_or(QRectF()));
}

std::optional<QRectF> HistoryDocumentController::boundingRect(std::int64_t slotStartMs) const {
    QTextDocument* text = document();
    const auto range = layout_.slotRanges.find(slotStartMs);
    if (!text || range == layout_.slotRanges.end()) {
        return std::nullopt;
    }
    QRectF bounds;
    for (QTextBlock block = text->findBlock(range->second.location);
         block.isValid() && block.position() < range->second.end(); block = block.next()) {
        bounds |= text->documentLayout()->blockBoundingRect(block);
    }
    return bounds;
}

void HistoryDocumentController::styleTimeLabel(std::int64_t slotStartMs, const QColor& colour) {
    QTextDocument* text = document();
    const auto range = layout_.timeRanges.find(slotStartMs);
    if (!text || range == layout_.timeRanges.end() || range->second.end() >= text->characterCount()) {
        return;
    }
    QTextCursor cursor(text);
    cursor.setPosition(range->second.location);
    cursor.setPosition(range->second.end(), QTextCursor::KeepAnchor);
    QTextCharFormat format;
    format.setForeground(colour);
    cursor.mergeCharFormat(format);
}

void HistoryDocumentController::restoreTimeLabel(std::int64_t slotStartMs) {
    styleTimeLabel(slotStartMs, accentAt(0.72F));
}

void HistoryDocumentController::fillIcons() {
    QTextDocument* text = document();
    auto& lookup = chrome::AppIconLookup::shared();
    for (const auto& [bundleIdentifier, positions] : iconPlaceholders(*text)) {
        if (const auto cached = lookup.cachedIcon(bundleIdentifier)) {
            showIcon(bundleIdentifier, *cached);
        } else if (bundleIdentifier.isEmpty()) {
            collapseIcons(bundleIdentifier);
        } else if (loadingIcons_.insert(bundleIdentifier).second) {
            loadIcon(bundleIdentifier);
        }
    }
}

QCoro::Task<> HistoryDocumentController::loadIcon(QString bundleIdentifier) {
    QPointer self(this);
    const auto icon = co_await chrome::AppIconLookup::shared().iconAsync(bundleIdentifier);
    if (!self) co_return;
    loadingIcons_.erase(bundleIdentifier);
    // The document may have been rebuilt meanwhile: both act on the placeholders it has now.
    icon ? showIcon(bundleIdentifier, *icon) : collapseIcons(bundleIdentifier);
}

std::map<QString, std::vector<int>> HistoryDocumentController::iconPlaceholders(QTextDocument& text) {
    std::map<QString, std::vector<int>> placeholders;
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextImageFormat image = it.fragment().charFormat().toImageFormat();
            const auto bundleIdentifier = image.isValid() ? D::iconBundleIdentifier(image.name()) : std::nullopt;
            if (!bundleIdentifier) continue;
            auto& positions = placeholders[*bundleIdentifier];
            for (int i = 0; i < it.fragment().length(); ++i) positions.push_back(it.fragment().position() + i);
        }
    }
    return placeholders;
}

void HistoryDocumentController::showIcon(const QString& bundleIdentifier, const QImage& icon) {
    QTextDocument* text = document();
    if (!text) return;
    const int edge = static_cast<int>(D::iconSize) * 2;
    text->addResource(QTextDocument::ImageResource,
                      QUrl(QString::fromLatin1(D::appIconResourcePrefix) + bundleIdentifier),
                      icon.scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    text->markContentsDirty(0, text->characterCount());
}

void HistoryDocumentController::collapseIcons(const QString& bundleIdentifier) {
    QTextDocument* text = document();
    if (!text) return;
    const auto placeholders = iconPlaceholders(*text);
    const auto found = placeholders.find(bundleIdentifier);
    if (found == placeholders.end()) return;
    for (const int position : found->second) D::collapseIcon(*text, position);
}

std::optional<int> HistoryDocumentController::positionAt(qreal x, qreal y) const {
    QTextDocument* text = document();
    if (!text || y < 0 || y > text->size().height()) {
        return std::nullopt;
    }
    const int position = text->documentLayout()->hitTest(QPointF(x, y), Qt::FuzzyHit);
    return position < 0 ? std::nullopt : std::optional(position);
}

void HistoryDocumentController::hoverAt(qreal x, qreal y) {
    const auto position = positionAt(x, y);
    const auto slot = position ? layout_.slotStart(*position) : std::nullopt;
    if (slot == hoveredSlot_) {
        setHoverRect(slot ? boundingRect(*slot).value_or(QRectF()) : QRectF());
        return;
    }
    if (hoveredSlot_) {
        restoreTimeLabel(*hoveredSlot_);
    }
    hoveredSlot_ = slot;
    if (slot) {
        styleTimeLabel(*slot, accentAt(0.88F));
    }
    refreshHighlight(true);
    setHoverRect(slot ? boundingRect(*slot).value_or(QRectF()) : QRectF());
}

void HistoryDocumentController::hoverLeft() {
    if (hoveredSlot_) {
        restoreTimeLabel(*hoveredSlot_);
    }
    hoveredSlot_.reset();
    setHoverRect({});
    refreshHighlight(true);
}

bool HistoryDocumentController::followPlayhead() {
    if (!document() || pointerInsideFence_) {
        return false;
    }
    const auto slot = highlightedSlot_ ? highlightedSlot_ : targetSlot();
    const auto rect = slot ? boundingRect(*slot) : std::nullopt;
    if (!rect || viewportHeight_ <= 0) {
        return false;
    }
    const qreal cardTop = rect->top() + kVerticalInset - kCardOutset;
    const qreal maxOffset = std::max(contentHeight() - viewportHeight_, 0.0);
    const qreal inset = followTopInset_ <= 0 ? 0 : std::min(viewportHeight_, followTopInset_);
    Q_EMIT scrollRequested(std::min(maxOffset, std::max(cardTop - inset, 0.0)));
    return true;
}

void HistoryDocumentController::scrolled(qreal contentY) {
    QTextDocument* text = document();
    if (!text) {
        return;
    }
    contentY_ = contentY;
    QString heading;
    if (const auto top = positionAt(D::textX + 1, std::max(contentY - kVerticalInset, 0.0))) {
        const DayRange* day = layout_.dayRangeAt(*top);
        if (day && *top >= day->range.end()) {
            heading = day->heading;
        }
    }
    if (heading != topDayHeading_) {
        topDayHeading_ = heading;
        Q_EMIT topDayChanged(heading);
    }
    const qreal remaining = contentHeight() - (contentY + viewportHeight_);
    if (hasMore_ && !isLoadingMore_ && !requestedLoadMore_ && remaining < kLoadMoreDistance) {
        requestedLoadMore_ = true;
        Q_EMIT loadMoreRequested();
    }
}

bool HistoryDocumentController::activateLink(const QString& address) {
    if (const auto start = D::slotStart(address); start && findSlot(*start)) {
        Q_EMIT slotSelected(*start);
        return true;
    }
    if (const auto start = D::detailsSlotStart(address)) {
        Q_EMIT detailsToggled(*start);
        return true;
    }
    // The history holds no other links; nothing else is ever opened from it.
    return false;
}

QVariantList HistoryDocumentController::contextActions(qreal x, qreal y) const {
    QVariantList actions;
    const auto position = positionAt(x, y);
    if (!position) {
        return actions;
    }
    const auto zone = TimeZone::current();
    if (const auto start = layout_.slotStart(*position)) {
        if (const DaySlotSummary* slot = findSlot(*start)) {
            actions.append(QVariantMap{
                {"title", QStringLiteral("Copy This Slot")},
                {"text", QString::fromStdString(DaySummaryClipboard::slotText(*slot, zone))},
            });
        }
    }
    if (const DayRange* range = layout_.dayRangeAt(*position)) {
        if (const DaySummary* day = findDay(range->dayStartMs)) {
            actions.append(QVariantMap{
                {"title", QStringLiteral("Copy This Day")},
                {"text", QString::fromStdString(DaySummaryClipboard::dayText(*day, zone))},
            });
        }
    }
    return actions;
}

void HistoryDocumentController::copyText(const QString& text) const {
    QGuiApplication::clipboard()->setText(text);
}

void HistoryDocumentController::setHighlightRect(const QRectF& rect) {
    highlightRect_ = rect;
    Q_EMIT highlightRectChanged();
}

void HistoryDocumentController::setHoverRect(const QRectF& rect) {
    hoverRect_ = rect;
    Q_EMIT hoverRectChanged();
}

const DaySlotSummary* HistoryDocumentController::findSlot(std::int64_t slotStartMs) const {
    for (const auto& day : summaries_) {
        for (const auto& slot : day.slots) {
            if (slot.slotStartMs == slotStartMs) {
                return &slot;
            }
        }
    }
    return nullptr;
}

const DaySummary* HistoryDocumentController::findDay(std::int64_t dayStartMs) const {
    for (const auto& day : summaries_) {
        if (day.dayStartMs == dayStartMs) {
            return &day;
        }
    }
    return nullptr;
}

}  // namespace vantorel::summaries
