#include "vantorel/summaries/qt/day_summary_document.hpp"

#include <algorithm>

#include <QGuiApplication>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextImageFormat>
#include <QUrl>
#include <charconv>

#include "vantorel/summaries/day_summary_layout.hpp"

namespace vantorel::summaries {
namespace {

namespace L = DaySummaryLayout;

// The faintest white text is drawn in: at less, text on the panel's glass falls below 4.5:1.
constexpr qreal kLegibleTextOpacity = 0.62;

QColor white(qreal alpha) {
    return QColor::fromRgbF(1, 1, 1, static_cast<float>(std::max(alpha, kLegibleTextOpacity)));
}

// Today's heading and a failed summary's badge: a coral light enough to keep 4.5:1 on the
// panel's glass over a white page at the opacities they are drawn at.
QColor warm(qreal alpha) {
    return QColor::fromRgbF(1.0F, 0.54F, 0.48F, static_cast<float>(alpha));
}

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

QTextCharFormat textFormat(qreal points, QFont::Weight weight, const QColor& colour) {
    QTextCharFormat format;
    format.setFontFamilies({QGuiApplication::font().family()});
    format.setFontPointSize(points);
    format.setFontWeight(weight);
    format.setForeground(colour);
    return format;
}

QTextCharFormat hairline() {
    QTextCharFormat format;
    format.setFontPointSize(1);
    return format;
}

QTextBlockFormat indented(qreal firstLine, qreal wrap, qreal tab, qreal before, qreal after, qreal lineSpacing) {
    QTextBlockFormat format;
    format.setLeftMargin(wrap);
    format.setTextIndent(firstLine - wrap);
    format.setTabPositions({QTextOption::Tab(tab, QTextOption::LeftTab)});
    format.setTopMargin(before);
    format.setBottomMargin(after);
    if (lineSpacing > 0) {
        format.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    }
    return format;
}

struct ParagraphStyles {
    static constexpr qreal text = DaySummaryDocument::textX;
    static constexpr qreal bulletText = DaySummaryDocument::bulletTextX;
    QTextBlockFormat firstHeading = indented(text, text, text, 0, 4, 0);
    QTextBlockFormat heading = indented(text, text, text, 24, 4, 0);
    QTextBlockFormat title = indented(0, text, text, 14, 3, 1);
    QTextBlockFormat description = indented(text, text, text, 0, 3, 1);
    QTextBlockFormat bullet = indented(text, bulletText, bulletText, 0, 3, 1);
    QTextBlockFormat meta = indented(text, text, text, 2, 1, 0);
};

const ParagraphStyles& styles() {
    static const ParagraphStyles shared;
    return shared;
}

class DocumentWriter {
public:
    explicit DocumentWriter(QTextDocument& document, int position = 0) : cursor_(&document) {
        cursor_.setPosition(position);
    }

    [[nodiscard]] int position() const { return cursor_.position(); }

    // The style of the paragraph the next text starts, as append() would give it.
    void startParagraph(const QTextBlockFormat& paragraph) { cursor_.setBlockFormat(paragraph); }

    // Line breaks in `text` start new paragraphs of the same style.
    void append(const QString& text, const QTextCharFormat& format, const QTextBlockFormat& paragraph) {
        cursor_.setBlockFormat(paragraph);
        const auto lines = text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                cursor_.insertBlock(paragraph, format);
            }
            cursor_.insertText(lines[i], format);
        }
    }

    void appendIcon(const std::optional<std::string>& bundleIdentifier, const QString& toolTip) {
        QTextImageFormat image;
        image.setName(QString::fromLatin1(DaySummaryDocument::appIconResourcePrefix) +
                      qs(bundleIdentifier.value_or("")));
        image.setWidth(DaySummaryDocument::iconSize);
        image.setHeight(DaySummaryDocument::iconSize);
        image.setToolTip(toolTip);
        image.setFontPointSize(11);
        cursor_.document()->addResource(QTextDocument::ImageResource, QUrl(image.name()), blankImage());
        cursor_.insertImage(image);
    }

private:
    static const QImage& blankImage() {
        static const QImage blank = [] {
            QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            return image;
        }();
        return blank;
    }

    QTextCursor cursor_;
};

QString headingText(const DaySummaryHeading& heading) {
    const QString kicker = qs(heading.kicker);
    return kicker.left(1).toUpper() + kicker.mid(1).toLower() + QStringLiteral(" \u00B7 ") + qs(heading.title);
}

QString actionAddress(const char* scheme, std::int64_t startMs) {
    return QString::fromLatin1(scheme) + QStringLiteral("://") + QString::number(startMs);
}

CharacterRange appendSlot(DocumentWriter& out, const DaySlotSummary& slot, bool expanded, const TimeZone& zone) {
    const auto row = L::rowText(slot, zone);
    const auto& style = styles();

    const int timeStart = out.position();
    QTextCharFormat time =
        textFormat(11, QFont::Medium, DaySummaryDocument::timeLabelColorAt(DaySummaryDocument::timeLabelAlpha));
    time.setAnchor(true);
    time.setAnchorHref(DaySummaryDocument::slotLink(slot.slot_start_ms));
    time.setFontUnderline(true);
    out.append(qs(row.time), time, style.title);
    const CharacterRange timeRange{timeStart, out.position() - timeStart};
    QTextCharFormat tab;
    tab.setAnchor(false);
    tab.setFontUnderline(false);
    out.append(QStringLiteral("\t"), tab, style.title);
    out.append(qs(row.primary) + '\n',
               textFormat(12, row.isT2 ? QFont::DemiBold : QFont::Normal, white(row.isT2 ? 0.92 : 0.58)), style.title);

    for (const auto& detail : row.detail) {
        out.append(qs(detail) + '\n', textFormat(11, QFont::Normal, white(0.68)), style.description);
    }
    const auto sections = L::expandedSections(slot);
    if (!sections.empty()) {
        QTextCharFormat action = textFormat(10, QFont::Medium, white(0.48));
        action.setFontUnderline(true);
        action.setAnchor(true);
        action.setAnchorHref(actionAddress(DaySummaryDocument::detailsLinkScheme, slot.slot_start_ms));
        out.append(expanded ? QStringLiteral("Hide details\n") : QStringLiteral("Full details\n"), action, style.meta);
    }
    if (expanded) {
        for (const auto& section : sections) {
            if (section.heading) {
                out.append(qs(*section.heading) + '\n', textFormat(11, QFont::DemiBold, white(0.78)), style.bullet);
            }
            out.append(qs(section.body) + '\n', textFormat(11, QFont::Normal, white(0.64)), style.bullet);
        }
    }
    if (row.badge) {
        out.append(qs(*row.badge) + '\n',
                   textFormat(10, QFont::Medium, *row.badge == "Summary failed" ? warm(0.85) : white(0.35)),
                   style.meta);
    }
    if (!slot.facts.apps.empty()) {
        QTextCharFormat gap = hairline();
        gap.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        gap.setFontLetterSpacing(5);
        const std::size_t shown =
            std::min<std::size_t>(slot.facts.apps.size(), DaySummaryDocument::maximumIconsPerSlot);
        for (std::size_t i = 0; i < shown; ++i) {
            const auto& app = slot.facts.apps[i];
            if (i == 0) {
                out.append(QString(), hairline(), style.meta);
            }
            out.appendIcon(app.bundle_identifier,
                           qs(app.name) + QStringLiteral(" \u00B7 ") + qs(L::formatDuration(app.ms)));
            out.append(QStringLiteral(" "), gap, style.meta);
        }
        out.append(QStringLiteral("\n"), hairline(), style.meta);
    }
    return timeRange;
}

// A day's section: its heading line, then its slots, each entered in `layout`.
DayRange appendDay(DocumentWriter& out, DaySummaryDocument::Layout& layout, const DaySummary& day, bool isFirst,
                   std::int64_t nowMs, const std::set<std::int64_t>& expandedSlotStarts, const TimeZone& zone) {
    const auto heading = L::dateHeading(day.day_start_ms, nowMs, zone);
    const QString text = headingText(heading);
    const int start = out.position();
    out.append(text + '\n', textFormat(11, QFont::DemiBold, heading.isToday ? warm(0.92) : white(0.55)),
               isFirst ? styles().firstHeading : styles().heading);
    DayRange range{day.day_start_ms, text, {start, out.position() - start}};
    for (const auto& slot : L::displayOrder(day.slots)) {
        const int slotStart = out.position();
        layout.timeRanges[slot.slot_start_ms] =
            appendSlot(out, slot, expandedSlotStarts.contains(slot.slot_start_ms), zone);
        layout.slotRanges[slot.slot_start_ms] = {slotStart, out.position() - slotStart};
    }
    return range;
}

// Whether the day's section reads differently in `wanted` than in `shown`.
bool sectionDiffers(const DaySummary& shownDay, const DaySummary& wantedDay, const DaySummaryDocument::Content& shown,
                    const DaySummaryDocument::Content& wanted, const TimeZone& zone) {
    if (shownDay != wantedDay || L::dateHeading(shownDay.day_start_ms, shown.nowMs, zone) !=
                                     L::dateHeading(wantedDay.day_start_ms, wanted.nowMs, zone)) {
        return true;
    }
    return std::any_of(wantedDay.slots.begin(), wantedDay.slots.end(), [&](const DaySlotSummary& slot) {
        return shown.expandedSlotStarts.contains(slot.slot_start_ms) !=
               wanted.expandedSlotStarts.contains(slot.slot_start_ms);
    });
}

// Moves every range at or after `from` by `delta` characters.
void shiftRanges(DaySummaryDocument::Layout& layout, int from, int delta) {
    const auto shift = [&](CharacterRange& range) {
        if (range.location >= from) range.location += delta;
    };
    for (auto& [start, range] : layout.slotRanges) shift(range);
    for (auto& [start, range] : layout.timeRanges) shift(range);
    for (auto& day : layout.dayRanges) shift(day.range);
}

std::optional<std::int64_t> startFromAddress(const QString& address, const char* scheme) {
    const QString prefix = QString::fromLatin1(scheme) + QStringLiteral("://");
    if (!address.startsWith(prefix, Qt::CaseSensitive)) {
        return std::nullopt;
    }
    const std::string host = address.mid(prefix.size()).toStdString();
    std::string_view digits = host;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

namespace DaySummaryDocument {

QColor accentColor() {
    return QColor::fromRgbF(1.0F, 0.2F, 0.14F, 1.0F);
}

QColor accentColorAt(float alpha) {
    QColor colour = accentColor();
    colour.setAlphaF(alpha);
    return colour;
}

QColor timeLabelColorAt(float alpha) {
    return QColor::fromRgbF(1.0F, 0.68F, 0.66F, alpha);
}

std::optional<std::int64_t> Layout::slotStart(int index) const {
    for (const auto& [start, range] : slotRanges) {
        if (range.contains(index)) {
            return start;
        }
    }
    return std::nullopt;
}

const DayRange* Layout::dayRangeAt(int index) const {
    for (auto it = dayRanges.rbegin(); it != dayRanges.rend(); ++it) {
        if (it->range.location <= index) {
            return &*it;
        }
    }
    return nullptr;
}

std::optional<std::int64_t> Layout::dayStart(int index) const {
    const DayRange* day = dayRangeAt(index);
    return day ? std::optional(day->dayStartMs) : std::nullopt;
}

Layout build(QTextDocument& document, const std::vector<DaySummary>& summaries, std::int64_t nowMs,
             const std::set<std::int64_t>& expandedSlotStarts, const TimeZone& zone,
             const std::function<void()>& beforeLayout) {
    document.clear();
    Layout layout;
    DocumentWriter out(document);
    // Thousands of runs reach the layout and the views as one change, laid out once.
    QTextCursor edit(&document);
    edit.beginEditBlock();
    for (const auto& day : summaries) {
        layout.dayRanges.push_back(
            appendDay(out, layout, day, layout.dayRanges.empty(), nowMs, expandedSlotStarts, zone));
    }
    if (beforeLayout) beforeLayout();
    edit.endEditBlock();
    return layout;
}

std::optional<int> update(QTextDocument& document, Layout& layout, const Content& shown, const Content& wanted,
                          const TimeZone& zone,
                          const std::function<void(const std::vector<CharacterRange>&)>& beforeLayout) {
    const auto& before = shown.summaries;
    const auto& after = wanted.summaries;
    if (layout.dayRanges.size() != before.size() || after.size() < before.size() ||
        !std::equal(before.begin(), before.end(), after.begin(), [](const auto& shownDay, const auto& wantedDay) {
            return shownDay.day_start_ms == wantedDay.day_start_ms;
        })) {
        return std::nullopt;
    }
    std::vector<CharacterRange> written;
    // The sections written reach the layout and the views as one change.
    QTextCursor edit(&document);
    edit.beginEditBlock();
    for (std::size_t i = 0; i < after.size(); ++i) {
        const bool isNew = i >= before.size();
        if (!isNew && !sectionDiffers(before[i], after[i], shown, wanted, zone)) continue;
        // The last block is the empty one after the last line break.
        const int end = document.characterCount() - 1;
        const int start = isNew ? end : layout.dayRanges[i].range.location;
        const int stop = i + 1 < before.size() ? layout.dayRanges[i + 1].range.location : end;
        if (!isNew) {
            for (const auto& slot : before[i].slots) {
                layout.slotRanges.erase(slot.slot_start_ms);
                layout.timeRanges.erase(slot.slot_start_ms);
            }
            QTextCursor old(&document);
            old.setPosition(start);
            old.setPosition(stop, QTextCursor::KeepAnchor);
            old.removeSelectedText();
        }
        DocumentWriter out(document, start);
        Layout section;
        const DayRange day = appendDay(out, section, after[i], i == 0, wanted.nowMs, wanted.expandedSlotStarts, zone);
        // The next day's heading line keeps its style, as build() leaves it.
        if (i + 1 < before.size()) out.startParagraph(styles().heading);
        const int length = out.position() - start;
        shiftRanges(layout, stop, length - (stop - start));
        layout.slotRanges.merge(section.slotRanges);
        layout.timeRanges.merge(section.timeRanges);
        if (isNew) {
            layout.dayRanges.push_back(day);
        } else {
            layout.dayRanges[i] = day;
        }
        written.push_back({start, length});
    }
    if (beforeLayout && !written.empty()) beforeLayout(written);
    edit.endEditBlock();
    return static_cast<int>(written.size());
}

QString slotLink(std::int64_t startMs) {
    return actionAddress(slotLinkScheme, startMs);
}

std::optional<std::int64_t> slotStart(const QString& address) {
    return startFromAddress(address, slotLinkScheme);
}

std::optional<std::int64_t> detailsSlotStart(const QString& address) {
    return startFromAddress(address, detailsLinkScheme);
}

std::optional<QString> iconBundleIdentifier(const QString& imageName) {
    const QString prefix = QString::fromLatin1(appIconResourcePrefix);
    if (!imageName.startsWith(prefix)) {
        return std::nullopt;
    }
    return imageName.mid(prefix.size());
}

namespace {

// The placeholder at `position` given the format `change` makes of its own; nothing else.
template <class Change>
void changeIcon(QTextDocument& document, int position, Change change) {
    QTextCursor cursor(&document);
    cursor.setPosition(position);
    cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
    QTextImageFormat format = cursor.charFormat().toImageFormat();
    if (!format.isValid()) {
        return;
    }
    change(format);
    cursor.setCharFormat(format);
}

}  // namespace

void collapseIcon(QTextDocument& document, int position) {
    changeIcon(document, position, [](QTextImageFormat& format) {
        format.setWidth(0);
        format.setHeight(0);
        format.setFontPointSize(1);
    });
}

void redrawIcon(QTextDocument& document, int position) {
    // Setting its own format again is a change of that one character, which views redraw.
    changeIcon(document, position, [](QTextImageFormat&) {});
}

}  // namespace DaySummaryDocument

}  // namespace vantorel::summaries
