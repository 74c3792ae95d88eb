#include "vantorel/summaries/qt/day_summary_document.hpp"

#include <QTextBlock>
#include <QAbstractTextDocumentLayout>
#include <QTextLayout>
#include <QTextCursor>
#include <QTextImageFormat>
#include <gtest/gtest.h>

#include "support.hpp"

namespace vantorel::summaries {
namespace {

namespace D = DaySummaryDocument;
using testing::slotAt;
using testing::utcMs;
using testing::zone;

QString textOf(const QTextDocument& document, CharacterRange range) {
    QTextCursor cursor(const_cast<QTextDocument*>(&document));
    cursor.setPosition(range.location);
    cursor.setPosition(range.end(), QTextCursor::KeepAnchor);
    return cursor.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

QTextCharFormat formatAt(const QTextDocument& document, int position) {
    QTextCursor cursor(const_cast<QTextDocument*>(&document));
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

// Two days: today with a titled, threaded slot and a failed one; yesterday with an idle slot.
std::vector<DaySummary> fixtureDays() {
    const auto today = utcMs(2026, 3, 5, 0, 0);
    auto titled = slotAt(utcMs(2026, 3, 5, 9, 30), 600000, SlotSummaryState::Done);
    titled.title = "Release checklist";
    titled.description = "Walked the list.";
    titled.threads = std::vector<SummaryThread>{{"Build", "Fixed warnings.", {}}};
    for (int i = 0; i < 11; ++i) {
        titled.facts.apps.push_back({"App" + std::to_string(i), "app" + std::to_string(i), 60000});
    }
    auto failed = slotAt(utcMs(2026, 3, 5, 9, 20), 600000, SlotSummaryState::Failed);
    failed.facts.apps = {{"Editor", std::nullopt, 25 * 60000}};
    auto idle = slotAt(utcMs(2026, 3, 4, 22, 0), 600000, SlotSummaryState::NoData);
    return {{"2026-03-05", today, today + 86400000, {failed, titled}}, {"2026-03-04", today - 86400000, today, {idle}}};
}

TEST(DaySummaryDocumentTest, RangesOfAFixtureHistory) {
    QTextDocument document;
    const auto utc = zone("UTC");
    const auto days = fixtureDays();
    const auto now = utcMs(2026, 3, 5, 12, 0);
    const auto titledStart = utcMs(2026, 3, 5, 9, 30);
    const auto layout = D::build(document, days, now, {}, utc);

    const QString icons = QString(QChar::ObjectReplacementCharacter) + ' ';
    QString iconStrip;
    for (int i = 0; i < 8; ++i) {
        iconStrip += icons;
    }
    const QString expected = QStringLiteral("Today \u00B7 Mar 5\n") +
                             "09:30\tRelease checklist\nWalked the list.\nFull details\n" + iconStrip + "\n" +
                             "09:20\tEditor 25m\nSummary failed\n" + QString(QChar::ObjectReplacementCharacter) +
                             " \n" + QStringLiteral("Wed \u00B7 Mar 4\n") + "22:00\tQuiet \u2014 nothing on screen\n";
    EXPECT_EQ(textOf(document, {0, document.characterCount() - 1}).toStdString(), expected.toStdString());

    ASSERT_EQ(layout.dayRanges.size(), 2U);
    EXPECT_EQ(layout.dayRanges[0].heading, QStringLiteral("Today \u00B7 Mar 5"));
    EXPECT_EQ(layout.dayRanges[0].range, (CharacterRange{0, 14}));
    EXPECT_EQ(textOf(document, layout.dayRanges[1].range), QStringLiteral("Wed \u00B7 Mar 4\n"));
    EXPECT_EQ(layout.timeRanges.at(titledStart), (CharacterRange{14, 5}));
    EXPECT_EQ(textOf(document, layout.slotRanges.at(titledStart)),
              "09:30\tRelease checklist\nWalked the list.\nFull details\n" + iconStrip + "\n");
    EXPECT_EQ(layout.slotRanges.at(titledStart).end(), layout.slotRanges.at(utcMs(2026, 3, 5, 9, 20)).location);

    EXPECT_EQ(layout.slotStart(3), std::nullopt);  // inside a heading
    EXPECT_EQ(layout.slotStart(14), titledStart);  // the first character of a time label
    const int inYesterday = layout.dayRanges[1].range.end() + 2;
    EXPECT_EQ(layout.dayStart(inYesterday), days[1].day_start_ms);
    EXPECT_EQ(layout.dayStart(0), days[0].day_start_ms);

    // The time label links to its slot; the first heading has no room above it, later ones 24.
    EXPECT_EQ(formatAt(document, 14).anchorHref(), D::slotLink(titledStart));
    EXPECT_FALSE(formatAt(document, 19).isAnchor());  // the tab after the label
    EXPECT_FALSE(formatAt(document, 19).fontUnderline());
    EXPECT_EQ(document.begin().blockFormat().topMargin(), 0);
    EXPECT_EQ(document.findBlock(layout.dayRanges[1].range.location).blockFormat().topMargin(), 24);
}

// The widest time label, in the desktop's own sans, ends before the playhead's dot on the spine.
TEST(DaySummaryDocumentTest, ATimeLabelEndsBeforeTheSpinesDot) {
    QTextDocument document;
    document.setTextWidth(380);
    const auto start = utcMs(2026, 3, 5, 18, 30);
    auto slot = slotAt(start, 600000, SlotSummaryState::Done);
    slot.title = "Release checklist";
    const auto today = utcMs(2026, 3, 5, 0, 0);
    const auto layout = D::build(document, {{"2026-03-05", today, today + 86400000, {slot}}}, utcMs(2026, 3, 5, 20, 0),
                                 {}, zone("UTC"));
    const CharacterRange time = layout.timeRanges.at(start);
    ASSERT_EQ(textOf(document, time), QStringLiteral("18:30"));
    const QTextBlock block = document.findBlock(time.location);
    (void)document.documentLayout()->blockBoundingRect(block);  // lays the block out
    const QTextLine line = block.layout()->lineForTextPosition(time.location - block.position());
    ASSERT_TRUE(line.isValid());
    const qreal timeEnd = line.cursorToX(time.end() - block.position());
    const qreal dotLeft = D::spineX - 2.5;
    EXPECT_LE(timeEnd + 3, dotLeft) << "the label runs into the dot";
    EXPECT_EQ(line.cursorToX(time.end() + 1 - block.position()), D::textX) << "the title starts on the text column";
}

TEST(DaySummaryDocumentTest, ExpandedSlotsShowTheirSections) {
    QTextDocument document;
    const auto titledStart = utcMs(2026, 3, 5, 9, 30);
    const auto layout = D::build(document, fixtureDays(), 0, {titledStart}, zone("UTC"));
    EXPECT_TRUE(textOf(document, layout.slotRanges.at(titledStart))
                    .startsWith("09:30\tRelease checklist\nWalked the list.\nHide details\nBuild\nFixed warnings.\n"));
    const int action = layout.slotRanges.at(titledStart).location + 41;
    EXPECT_EQ(D::detailsSlotStart(formatAt(document, action).anchorHref()), titledStart);

    // Icons carry their application as image name and tooltip; a collapsed one takes no room.
    const int icon = document.find(QString(QChar::ObjectReplacementCharacter)).selectionStart();
    auto image = formatAt(document, icon).toImageFormat();
    EXPECT_EQ(D::iconBundleIdentifier(image.name()), QStringLiteral("app0"));
    EXPECT_EQ(image.toolTip(), QStringLiteral("App0 \u00B7 1m"));
    D::collapseIcon(document, icon);
    image = formatAt(document, icon).toImageFormat();
    EXPECT_EQ(image.width(), 0);
    EXPECT_EQ(image.height(), 0);
}

// `count` days back from Mar 5, each with three slots, a titled one with icons among them.
std::vector<DaySummary> historyDays(int count) {
    std::vector<DaySummary> days;
    for (int i = 0; i < count; ++i) {
        const auto dayStart = utcMs(2026, 3, 5, 0, 0) - std::int64_t(i) * 86400000;
        DaySummary day{"day" + std::to_string(i), dayStart, dayStart + 86400000, {}};
        for (int hour : {9, 11, 14}) {
            auto slot = slotAt(dayStart + hour * 3600000LL, 600000, SlotSummaryState::Done);
            slot.title = "Work at " + std::to_string(hour);
            slot.description = "Day " + std::to_string(i);
            slot.threads = std::vector<SummaryThread>{{"Thread", "Body of day " + std::to_string(i), {}}};
            slot.facts.apps = {{"Editor", "editor", 60000}, {"Browser", "browser", 120000}};
            day.slots.push_back(slot);
        }
        days.push_back(std::move(day));
    }
    return days;
}

// Every block's text, formats and runs alike, as the views draw them.
void expectSameDocument(const QTextDocument& actual, const QTextDocument& expected) {
    ASSERT_EQ(actual.blockCount(), expected.blockCount());
    for (QTextBlock a = actual.begin(), e = expected.begin(); a.isValid() && e.isValid(); a = a.next(), e = e.next()) {
        const std::string where = "block " + std::to_string(a.blockNumber()) + " \"" + a.text().toStdString() + "\"";
        ASSERT_EQ(a.text(), e.text()) << where;
        EXPECT_EQ(a.blockFormat(), e.blockFormat()) << where;
        EXPECT_EQ(a.charFormat(), e.charFormat()) << where;
        auto ea = e.begin();
        for (auto aa = a.begin(); !aa.atEnd(); ++aa, ++ea) {
            ASSERT_FALSE(ea.atEnd()) << where;
            EXPECT_EQ(aa.fragment().text(), ea.fragment().text()) << where;
            EXPECT_EQ(aa.fragment().charFormat(), ea.fragment().charFormat()) << where;
        }
        EXPECT_TRUE(ea.atEnd()) << where;
    }
}

// A document built from one history and brought up to date with another reads as the second one
// built whole, while the days that did not change keep their blocks (marked before) untouched.
TEST(DaySummaryDocumentTest, AnUpdateWritesOnlyTheDaysThatChanged) {
    const auto utc = zone("UTC");
    const auto now = utcMs(2026, 3, 5, 15, 0);
    const auto days = historyDays(10);
    const auto today = days[0].day_start_ms;
    const auto midday = today - 86400000 * 4;
    const auto withSlot = [&](std::size_t day, const char* title) {
        auto changed = days;
        auto slot = slotAt(changed[day].day_start_ms + 16 * 3600000LL, 600000, SlotSummaryState::Done);
        slot.title = title;
        slot.facts.apps = {{"Terminal", "terminal", 30000}};
        changed[day].slots.push_back(slot);
        return changed;
    };
    auto newFirst = days;
    newFirst.insert(newFirst.begin(),
                    DaySummary{"new", today + 86400000, today + 2 * 86400000, {slotAt(today + 86400000)}});
    const struct {
        const char* name;
        D::Content wanted;
        std::optional<int> written;
        std::set<std::size_t> rewrittenDays;
    } cases[] = {
        {"today's summary grows", {withSlot(0, "Live"), now, {}}, 1, {0}},
        {"a day in the middle changes", {withSlot(4, "Late"), now, {}}, 1, {4}},
        {"the oldest day changes", {withSlot(9, "Old"), now, {}}, 1, {9}},
        {"a slot is expanded", {days, now, {midday + 11 * 3600000LL}}, 1, {4}},
        {"midnight renames today", {days, now + 86400000, {}}, 1, {0}},
        {"older days are appended", {historyDays(13), now, {}}, 3, {}},
        {"nothing changed", {days, now, {}}, 0, {}},
        {"a new day comes first", {newFirst, now, {}}, std::nullopt, {}},
        {"a day is gone", {historyDays(9), now, {}}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument document;
        const D::Content shown{days, now, {}};
        auto layout = D::build(document, shown.summaries, shown.nowMs, shown.expandedSlotStarts, utc);
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) block.setUserState(1);
        (void)document.documentLayout();  // what the views lay out is reported as changed
        int charsAdded = 0;
        QObject::connect(&document, &QTextDocument::contentsChange, [&](int, int, int added) { charsAdded += added; });
        std::vector<CharacterRange> handed;
        const auto written =
            D::update(document, layout, shown, c.wanted, utc, [&](const auto& ranges) { handed = ranges; });
        ASSERT_EQ(written, c.written);
        if (!written) {
            EXPECT_EQ(charsAdded, 0) << "the document is left as it was";
            continue;
        }
        EXPECT_EQ(handed.size(), std::size_t(*written));

        QTextDocument whole;
        const auto wholeLayout = D::build(whole, c.wanted.summaries, c.wanted.nowMs, c.wanted.expandedSlotStarts, utc);
        expectSameDocument(document, whole);
        EXPECT_EQ(layout, wholeLayout);

        // The blocks of the days kept are the ones they had, but for the heading line a rewritten
        // day ends in; what the views are told to lay out again is the rewritten days' text.
        int rewrittenLength = 0;
        bool afterRewritten = false;
        for (std::size_t day = 0; day < layout.dayRanges.size(); ++day) {
            const int start = layout.dayRanges[day].range.location;
            const int end = day + 1 < layout.dayRanges.size() ? layout.dayRanges[day + 1].range.location
                                                              : document.characterCount() - 1;
            const bool rewritten = c.rewrittenDays.contains(day) || day >= days.size();
            if (rewritten) rewrittenLength += end - start;
            for (QTextBlock block = document.findBlock(start); block.isValid() && block.position() < end;
                 block = block.next()) {
                if (block.position() == start && (rewritten || afterRewritten)) continue;
                EXPECT_EQ(block.userState() == 1, !rewritten) << "day " << day << " block " << block.blockNumber();
            }
            afterRewritten = rewritten;
        }
        const int headingLine = 16;
        EXPECT_LE(charsAdded, rewrittenLength + headingLine);
        EXPECT_EQ(charsAdded > 0, *written > 0);
    }
}

TEST(DaySummaryDocumentTest, EmptyHistoryAndLinkForms) {
    QTextDocument document;
    document.setPlainText("old");
    const auto layout = D::build(document, {}, 0, {}, zone("UTC"));
    EXPECT_TRUE(document.isEmpty());
    EXPECT_EQ(layout, D::Layout{});

    const struct {
        QString address;
        std::optional<std::int64_t> slot;
        std::optional<std::int64_t> details;
    } cases[] = {
        {D::slotLink(1741167000000), 1741167000000, std::nullopt},
        {D::slotLink(-5), -5, std::nullopt},
        {"vantorel-slot://+7", 7, std::nullopt},
        {"vantorel-slot-details://42", std::nullopt, 42},
        {"Vantorel-Slot://42", std::nullopt, std::nullopt},
        {"vantorel-slot://" + QString(20, '9'), std::nullopt, std::nullopt},
        {"vantorel-slot://", std::nullopt, std::nullopt},
        {"vantorel-slot://12a", std::nullopt, std::nullopt},
        {"https://example.org", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(D::slotStart(c.address), c.slot) << c.address.toStdString();
        EXPECT_EQ(D::detailsSlotStart(c.address), c.details) << c.address.toStdString();
    }
}

}  // namespace
}  // namespace vantorel::summaries
