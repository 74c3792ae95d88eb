#include "vantorel/summaries/qt/history_document_controller.hpp"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextImageFormat>
#include <QTextLayout>
#include <QTimer>
#include <QUrl>
#include <utility>

#include "vantorel/chrome/app_icon_lookup.hpp"
#include "vantorel/shell/load_scope.hpp"
#include "vantorel/shell/engine_services.hpp"
#include "vantorel/summaries/day_summary_layout.hpp"

namespace vantorel::summaries {
namespace {

namespace D = DaySummaryDocument;

// Room between the view's edges and the document, as the QML view pads its TextEdit.
constexpr qreal kVerticalInset = 14;
constexpr qreal kLoadMoreDistance = 400;

// Where the characters [start, end) are laid out: the union of their pieces of line.
QRectF rangeRect(const QTextDocument& text, int start, int end) {
    QRectF bounds;
    for (QTextBlock block = text.findBlock(start); block.isValid() && block.position() < end; block = block.next()) {
        const QTextLayout* layout = block.layout();
        const QRectF blockRect = text.documentLayout()->blockBoundingRect(block);
        const int from = std::max(start, block.position()) - block.position();
        const int to = std::min(end, block.position() + block.length()) - block.position();
        for (int i = 0; layout && i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const int first = std::max(from, line.textStart());
            const int last = std::min(to, line.textStart() + line.textLength());
            if (first >= last) continue;
            const qreal left = line.cursorToX(first);
            const qreal right = line.cursorToX(last);
            bounds |= QRectF(blockRect.x() + std::min(left, right), blockRect.y() + line.y(), std::abs(right - left),
                             line.height());
        }
    }
    return bounds;
}

// A line of the document as it reads aloud: its icons left out, its tab a pause.
QString spokenLine(QString line) {
    line.remove(QChar::ObjectReplacementCharacter);
    line.replace(QLatin1Char('\t'), QStringLiteral(", "));
    return line.trimmed();
}

}  // namespace

HistoryDocumentController::HistoryDocumentController(QObject* parent) : QObject(parent) {}

chrome::AppIconLookup* HistoryDocumentController::iconLookup() const {
    return textDocument_ ? shell::EngineServices::of<chrome::AppIconLookup>(textDocument_->parent()) : nullptr;
}

QTextDocument* HistoryDocumentController::document() const {
    return textDocument_ ? textDocument_->textDocument() : nullptr;
}

void HistoryDocumentController::setTextDocument(QQuickTextDocument* document) {
    if (textDocument_ == document) {
        return;
    }
    textDocument_ = document;
    // A history of many days is tens of thousands of points tall: the TextEdit showing it (the
    // document's parent) makes scene graph nodes only for the blocks in and near its viewport,
    // instead of holding glyphs and vertices for all of it.
    if (auto* view = document ? qobject_cast<QQuickItem*>(document->parent()) : nullptr) {
        view->setFlag(QQuickItem::ItemObservesViewport);
        connect(view, &QQuickItem::windowChanged, this, &HistoryDocumentController::watchWindow);
        watchWindow(view->window());
    }
    if (QTextDocument* text = this->document()) {
        text->setUndoRedoEnabled(false);
        // A new width reflows the text: the cards follow their slots. The layout reports a new
        // size while it is still laying out, so the rectangles are read once it has finished;
        // editing the document from inside that report left blocks without lines for the scene
        // graph to draw, which crashed it.
        connect(text->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                &HistoryDocumentController::scheduleGeometryRefresh);
    }
    isStale_ = true;
    shown_.reset();
    Q_EMIT textDocumentChanged();
    apply();
}

bool HistoryDocumentController::isShown() const {
    return !window_ || window_->isVisible();
}

void HistoryDocumentController::watchWindow(QQuickWindow* window) {
    if (window == window_) return;
    if (window_) disconnect(window_, &QWindow::visibleChanged, this, nullptr);
    window_ = window;
    if (!window_) return;
    // A recording changes today's summary every few seconds; a hidden history builds none of it.
    connect(window_, &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible) apply();
    });
}

void HistoryDocumentController::setSummaries(std::vector<DaySummary> summaries) {
    summaries_ = std::move(summaries);
    isStale_ = true;
    apply();
}

void HistoryDocumentController::apply() {
    if (!isShown()) return;
    const auto before = highlightedSlot_;
    if (isStale_) {
        rebuild();
    } else {
        refreshHighlight();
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
    if (expanded != expandedSlotStarts_) {
        expandedSlotStarts_ = std::move(expanded);
        isStale_ = true;
    }
    apply();
}

void HistoryDocumentController::setPlayheadMs(qint64 playheadMs) {
    // The panel's refresh hands the same values again most of the time: an unchanged one
    // notifies nothing, so no binding runs and no frame is drawn for it.
    if (playheadMs == playheadMs_) return;
    playheadMs_ = playheadMs;
    Q_EMIT playheadMsChanged();
    apply();
}

void HistoryDocumentController::setNowMs(qint64 nowMs) {
    // A new clock alone never rebuilds the document; the next rebuild uses it.
    if (nowMs == nowMs_) return;
    nowMs_ = nowMs;
    Q_EMIT nowMsChanged();
}

void HistoryDocumentController::setHasMore(bool hasMore) {
    if (hasMore == hasMore_) return;
    hasMore_ = hasMore;
    Q_EMIT hasMoreChanged();
}

void HistoryDocumentController::setIsLoadingMore(bool isLoadingMore) {
    if (isLoadingMore == isLoadingMore_) return;
    isLoadingMore_ = isLoadingMore;
    Q_EMIT isLoadingMoreChanged();
}

void HistoryDocumentController::setFollowPulse(int followPulse) {
    if (followPulse == followPulse_) return;
    followPulse_ = followPulse;
    Q_EMIT followPulseChanged();
    apply();
}

void HistoryDocumentController::setFollowTopInset(qreal inset) {
    if (inset == followTopInset_) return;
    followTopInset_ = inset;
    Q_EMIT followTopInsetChanged();
}

void HistoryDocumentController::setPointerInsideFence(bool inside) {
    if (inside == pointerInsideFence_) return;
    pointerInsideFence_ = inside;
    Q_EMIT pointerInsideFenceChanged();
    if (!inside && followPulse_ != lastFollowPulse_ && followPlayhead()) {
        lastFollowPulse_ = followPulse_;
    }
}

void HistoryDocumentController::setViewportHeight(qreal height) {
    if (height == viewportHeight_) return;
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
    isStale_ = false;
    Q_EMIT documentWillRebuild();
    const auto zone = TimeZone::current();
    D::Content wanted{summaries_, nowMs_, expandedSlotStarts_};
    // A recording changes today's summary every few seconds: only the days that changed are
    // written and laid out again. The icons already known are put in before the one layout of the
    // new text.
    const bool updated =
        shown_ && shownZone_ == zone &&
        D::update(*text, layout_, *shown_, wanted, zone, [this](const auto& ranges) { fillIcons(ranges); }).has_value();
    if (!updated) {
        layout_ = D::build(*text, summaries_, nowMs_, expandedSlotStarts_, zone, [this, text] {
            fillIcons({{0, text->characterCount()}});
        });
    }
    shown_ = std::move(wanted);
    shownZone_ = zone;
    highlightedSlot_.reset();
    hoveredSlot_.reset();
    refreshMarks();
    setHoverRect({});
    setHighlightRect({});
    requestedLoadMore_ = false;
    refreshLinks();
    Q_EMIT documentRebuilt();
    refreshHighlight();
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

void HistoryDocumentController::refreshHighlight() {
    if (!document()) {
        return;
    }
    const auto target = targetSlot();
    if (highlightedSlot_ == target) {
        return;
    }
    highlightedSlot_ = target;
    refreshMarks();
    setHighlightRect(target ? boundingRect(*target).value_or(QRectF()) : QRectF());
}

void HistoryDocumentController::scheduleGeometryRefresh() {
    if (std::exchange(geometryRefreshScheduled_, true)) {
        return;
    }
    QTimer::singleShot(0, this, [this] {
        geometryRefreshScheduled_ = false;
        setHighlightRect(highlightedSlot_ ? boundingRect(*highlightedSlot_).value_or(QRectF()) : QRectF());
        setHoverRect(hoveredSlot_ ? boundingRect(*hoveredSlot_).value_or(QRectF()) : QRectF());
        refreshMarks();
        refreshLinks();
        Q_EMIT contentHeightChanged();
    });
}

// What a slot without a summary says in place of one ("Idle", "Not summarised"), as its link
// reads it after its title line; nothing for a summarised slot.
QString HistoryDocumentController::slotState(std::int64_t slotStartMs) const {
    const DaySlotSummary* slot = findSlot(slotStartMs);
    if (!slot || !shownZone_) return {};
    const auto badge = DaySummaryLayout::rowText(*slot, *shownZone_).badge;
    return badge ? QStringLiteral(", ") + QString::fromStdString(*badge) : QString();
}

void HistoryDocumentController::refreshLinks() {
    QVariantList links;
    if (QTextDocument* text = document()) {
        for (QTextBlock block = text->begin(); block.isValid(); block = block.next()) {
            for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
                const QTextFragment piece = fragment.fragment();
                const QString address = piece.charFormat().anchorHref();
                if (!piece.charFormat().isAnchor() || address.isEmpty()) continue;
                const int start = piece.position();
                const int end = start + piece.length();
                const auto slot = layout_.slotStart(start);
                const auto range = slot ? layout_.slotRanges.find(*slot) : layout_.slotRanges.end();
                const QString title = range != layout_.slotRanges.end()
                                          ? spokenLine(text->findBlock(range->second.location).text())
                                          : QString();
                const QString own = spokenLine(piece.text());
                const bool isTitle = range != layout_.slotRanges.end() && range->second.location == start;
                links.append(QVariant::fromValue(HistoryLink{
                    .name = isTitle           ? title + slotState(*slot)
                            : title.isEmpty() ? own
                                              : own + QStringLiteral(", ") + title,
                    .address = address,
                    .rect = rangeRect(*text, start, end),
                }));
            }
        }
    }
    if (links == links_) return;
    links_ = std::move(links);
    Q_EMIT linksChanged();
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

void HistoryDocumentController::refreshMarks(bool hoverOnly) {
    QTextDocument* text = document();
    const auto draw = [&](HistoryTimeLabelMark& mark, std::optional<std::int64_t> slot, float shownAlpha) {
        const auto range = text && slot ? layout_.timeRanges.find(*slot) : layout_.timeRanges.end();
        if (range == layout_.timeRanges.end()) {
            mark.hide();
            return;
        }
        // Drawn over the label's own colour: what shows through the mark's glyphs adds up to the
        // colour wanted.
        constexpr float plain = D::timeLabelAlpha;
        mark.show(*text, range->second, D::timeLabelColorAt((shownAlpha - plain) / (1 - plain)));
    };
    if (!hoverOnly) draw(highlightMark_, highlightedSlot_, 1);
    // The playhead's colour wins over the pointer's.
    draw(hoverMark_, hoveredSlot_ != highlightedSlot_ ? hoveredSlot_ : std::nullopt, 0.88F);
}

void HistoryDocumentController::fillIcons(const std::vector<CharacterRange>& ranges) {
    auto* lookup = iconLookup();
    if (!lookup) return;
    std::map<QString, std::optional<QImage>> known;
    for (const auto& [bundleIdentifier, positions] : iconPlaceholders(*document(), ranges)) {
        // An icon known to be missing collapses in this same edit: asking again would only lay
        // the whole document out a second time once the answer came back.
        if (auto cached = lookup->cachedIcon(bundleIdentifier)) {
            known.emplace(bundleIdentifier, std::move(*cached));
        } else if (loadingIcons_.insert(bundleIdentifier).second) {
            loadIcon(*lookup, bundleIdentifier);
        }
    }
    settleIcons(known, ranges);
}

QCoro::Task<> HistoryDocumentController::loadIcon(chrome::AppIconLookup& lookup, QString bundleIdentifier) {
    const shell::WaitScope scope(this);
    auto iconLoaded = co_await scope.wait(lookup.iconAsync(bundleIdentifier));
    if (!iconLoaded) co_return;
    const auto icon = *iconLoaded;
    loadingIcons_.erase(bundleIdentifier);
    // The document may have been rebuilt meanwhile: this acts on the placeholders it has now.
    if (QTextDocument* text = document()) settleIcons({{bundleIdentifier, icon}}, {{0, text->characterCount()}});
}

std::map<QString, std::vector<int>> HistoryDocumentController::iconPlaceholders(
    QTextDocument& text, const std::vector<CharacterRange>& ranges) {
    std::map<QString, std::vector<int>> placeholders;
    for (const auto& range : ranges) {
        for (QTextBlock block = text.findBlock(range.location); block.isValid() && block.position() < range.end();
             block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextImageFormat image = it.fragment().charFormat().toImageFormat();
                const auto bundleIdentifier = image.isValid() ? D::iconBundleIdentifier(image.name()) : std::nullopt;
                if (!bundleIdentifier) continue;
                auto& positions = placeholders[*bundleIdentifier];
                for (int i = 0; i < it.fragment().length(); ++i) positions.push_back(it.fragment().position() + i);
            }
        }
    }
    return placeholders;
}

void HistoryDocumentController::settleIcons(const std::map<QString, std::optional<QImage>>& icons,
                                            const std::vector<CharacterRange>& ranges) {
    QTextDocument* text = document();
    if (!text || icons.empty()) return;
    const int edge = static_cast<int>(D::iconSize) * 2;
    // One edit for every placeholder: the document is laid out and redrawn once, not per icon.
    QTextCursor edit(text);
    edit.beginEditBlock();
    for (const auto& [bundleIdentifier, positions] : iconPlaceholders(*text, ranges)) {
        const auto icon = icons.find(bundleIdentifier);
        if (icon == icons.end()) continue;
        if (icon->second) {
            text->addResource(QTextDocument::ImageResource,
                              QUrl(QString::fromLatin1(D::appIconResourcePrefix) + bundleIdentifier),
                              icon->second->scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
        for (const int position : positions) {
            icon->second ? D::redrawIcon(*text, position) : D::collapseIcon(*text, position);
        }
    }
    edit.endEditBlock();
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
    if (slot != hoveredSlot_) {
        hoveredSlot_ = slot;
        refreshMarks(true);
    }
    setHoverRect(slot ? boundingRect(*slot).value_or(QRectF()) : QRectF());
}

void HistoryDocumentController::hoverLeft() {
    hoveredSlot_.reset();
    refreshMarks(true);
    setHoverRect({});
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
    const qreal cardTop = rect->top() + kVerticalInset - D::cardOutset;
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
            actions.append(QVariant::fromValue(HistoryCopyAction{
                .title = QStringLiteral("Copy This Slot"),
                .text = QString::fromStdString(DaySummaryClipboard::slotText(*slot, zone)),
            }));
        }
    }
    if (const DayRange* range = layout_.dayRangeAt(*position)) {
        if (const DaySummary* day = findDay(range->dayStartMs)) {
            actions.append(QVariant::fromValue(HistoryCopyAction{
                .title = QStringLiteral("Copy This Day"),
                .text = QString::fromStdString(DaySummaryClipboard::dayText(*day, zone)),
            }));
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
            if (slot.slot_start_ms == slotStartMs) {
                return &slot;
            }
        }
    }
    return nullptr;
}

const DaySummary* HistoryDocumentController::findDay(std::int64_t dayStartMs) const {
    for (const auto& day : summaries_) {
        if (day.day_start_ms == dayStartMs) {
            return &day;
        }
    }
    return nullptr;
}

}  // namespace vantorel::summaries
