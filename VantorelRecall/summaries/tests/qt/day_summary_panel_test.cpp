#include "vantorel/summaries/qt/day_summary_panel_model.hpp"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "panel_harness.hpp"
#include "support.hpp"
#include "vantorel/chrome/app_icon_lookup.hpp"
#include "vantorel/recall_testing/contrast_ratio.hpp"
#include "vantorel/summaries/day_summary_layout.hpp"
#include "vantorel/summaries/qt/history_time_label_mark.hpp"

namespace vantorel::summaries {
namespace {

using testing::PanelHarness;
using testing::slotAt;
namespace D = DaySummaryDocument;

constexpr std::int64_t kHour = 3'600'000;

// `count` days back from the day holding `now`, each with `slotsPerDay` titled slots.
std::vector<DaySummary> historyOf(std::int64_t now, int count, int slotsPerDay) {
    const auto zone = TimeZone::current();
    std::vector<DaySummary> days;
    std::int64_t dayStart = DaySummaryLayout::dayBounds(now, zone).start;
    for (int d = 0; d < count; ++d) {
        const auto bounds = DaySummaryLayout::dayBounds(dayStart, zone);
        DaySummary day{DaySummaryLayout::localDayKey(bounds.start, zone), bounds.start, bounds.end, {}};
        for (int s = 0; s < slotsPerDay; ++s) {
            auto slot = slotAt(bounds.start + 9 * kHour + s * 600000, 600000, SlotSummaryState::Done);
            slot.title = "Slot " + std::to_string(s) + " of " + day.day;
            slot.bullets = std::vector<std::string>{"did a thing", "did another"};
            slot.facts.apps = {{"Editor", std::nullopt, 300000}};
            day.slots.push_back(slot);
        }
        days.push_back(day);
        dayStart = DaySummaryLayout::dayBounds(bounds.start - 1, zone).start;
    }
    return days;
}

QString documentText(DaySummaryPanelModel& model) {
    return model.history()->textDocument()->textDocument()->toPlainText();
}

TEST(DaySummaryPanelTest, EmptyPanelShowsTheEmptyStateAndNoCount) {
    DaySummaryPanelModel model(DaySummaryPanelModel::Style::Window);
    PanelHarness harness(model);
    ASSERT_TRUE(harness.panel()) << harness.errors().toStdString();
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
    EXPECT_EQ(QQmlProperty::read(harness.find("panelTitle"), "text").toString(), "Summaries");
    EXPECT_FALSE(harness.find("dayCount")->isVisible());
    EXPECT_FALSE(harness.find("popOutButton")->isVisible());
    EXPECT_TRUE(harness.find("emptyState")->isVisible());
    EXPECT_FALSE(harness.find("historyView")->isVisible());
    EXPECT_FALSE(harness.find("dayChip")->isVisible());
}

// A recording changes today's summary every few seconds: a hidden panel builds none of it and
// shows the days it was given last once its window is shown again.
TEST(DaySummaryPanelTest, AHiddenPanelBuildsTheHistoryOnlyWhenShownAgain) {
    DaySummaryPanelModel model(DaySummaryPanelModel::Style::Overlay);
    PanelHarness harness(model);
    ASSERT_TRUE(harness.panel()) << harness.errors().toStdString();
    const std::int64_t now = 1'772'700'000'000;
    model.setNowMs(now);
    model.setSummaries(historyOf(now, 2, 3));
    harness.settle();
    QSignalSpy rebuilt(model.history(), &HistoryDocumentController::documentRebuilt);
    harness.window().hide();
    for (int slots = 4; slots <= 6; ++slots) model.setSummaries(historyOf(now, 2, slots));
    harness.settle();
    EXPECT_EQ(rebuilt.count(), 0);
    EXPECT_FALSE(documentText(model).contains("Slot 5 of"));
    harness.window().show();
    harness.settle();
    EXPECT_EQ(rebuilt.count(), 1);
    EXPECT_TRUE(documentText(model).contains("Slot 5 of"));
}

// The screen's refresh every few seconds hands the panel the same days, flags and playhead
// again: none of it notifies, so no binding runs and no frame is drawn for it.
TEST(DaySummaryPanelTest, ARefreshWithNothingNewNotifiesNothingAndDrawsNoFrame) {
    DaySummaryPanelModel model(DaySummaryPanelModel::Style::Overlay);
    PanelHarness harness(model);
    ASSERT_TRUE(harness.panel()) << harness.errors().toStdString();
    const std::int64_t now = 1'772'700'000'000;
    const auto days = historyOf(now, 3, 4);
    const auto refresh = [&] {
        model.setHistoryOrDay(days, {});
        model.setHasMore(true);
        model.setIsLoadingMore(false);
        model.setHasPopOut(true);
        model.setPlayheadMs(days[0].slots[2].slot_start_ms + 1);
        model.setFollowPulse(1);
        model.history()->setFollowTopInset(12);
        model.history()->setPointerInsideFence(false);
    };
    refresh();
    harness.settle();
    std::vector<std::unique_ptr<QSignalSpy>> notifies;
    for (QObject* object : {static_cast<QObject*>(&model), static_cast<QObject*>(model.history())}) {
        const QMetaObject* meta = object->metaObject();
        for (int i = 0; i < meta->propertyCount(); ++i) {
            if (meta->property(i).hasNotifySignal()) {
                notifies.push_back(std::make_unique<QSignalSpy>(object, meta->property(i).notifySignal()));
            }
        }
    }
    QSignalSpy rebuilt(model.history(), &HistoryDocumentController::documentRebuilt);
    QSignalSpy frames(&harness.window(), &QQuickWindow::frameSwapped);
    for (int i = 0; i < 3; ++i) refresh();
    harness.settle();
    for (const auto& spy : notifies) EXPECT_EQ(spy->count(), 0) << spy->signal().toStdString();
    EXPECT_EQ(rebuilt.count(), 0);
    EXPECT_EQ(frames.count(), 0);
    // A value that did change still notifies.
    QSignalSpy hasMore(model.history(), &HistoryDocumentController::hasMoreChanged);
    model.setHasMore(false);
    EXPECT_EQ(hasMore.count(), 1);
}

// The history arriving while the overlay is hidden, and the card's height bounded anew before
// the overlay shows: the day count stands right of the title, not over it.
TEST(DaySummaryPanelTest, AHistoryArrivingWhileHiddenPutsItsDayCountBesideTheTitle) {
    DaySummaryPanelModel model(DaySummaryPanelModel::Style::Overlay);
    PanelHarness harness(model);
    ASSERT_TRUE(harness.panel()) << harness.errors().toStdString();
    harness.window().hide();
    const std::int64_t now = 1'772'700'000'000;
    model.setNowMs(now);
    model.setSummaries(historyOf(now, 1, 2));
    harness.panel()->setProperty("maximumHeight", 90);
    harness.settle();
    harness.window().show();
    harness.settle();
    auto* title = harness.find("panelTitle");
    auto* count = harness.find("dayCount");
    ASSERT_TRUE(count->isVisible());
    EXPECT_GE(count->x(), title->x() + title->width());
}

TEST(DaySummaryPanelTest, DaysSlotsDetailsAndCopy) {
    DaySummaryPanelModel model(DaySummaryPanelModel::Style::Overlay);
    model.setHasPopOut(true);
    PanelHarness harness(model);
    ASSERT_TRUE(harness.panel()) << harness.errors().toStdString();
    const std::int64_t now = 1'772'700'000'000;  // 2026-03-05
    auto days = historyOf(now, 1, 2);
    model.setNowMs(now);
    model.setSummaries(days);
    harness.settle();
    EXPECT_EQ(QQmlProperty::read(harness.find("dayCount"), "text").toString(), "1 day");
    EXPECT_TRUE(harness.find("popOutButton")->isVisible());
    EXPECT_FALSE(harness.find("emptyState")->isVisible());
    EXPECT_EQ(harness.panel()->width(), 392);
    EXPECT_LE(harness.find("historyView")->height(), 460);

    const auto& slot = days[0].slots[1];
    EXPECT_TRUE(documentText(model).contains(QString::fromStdString(*slot.title)));
    EXPECT_TRUE(documentText(model).contains("Full details"));

    // A details link expands the slot, a second click collapses it.
    const QString details = "vantorel-slot-details://" + QString::number(slot.slot_start_ms);
    EXPECT_TRUE(model.history()->activateLink(details));
    EXPECT_EQ(model.expandedSlotStarts(), (std::set<std::int64_t>{slot.slot_start_ms}));
    EXPECT_TRUE(documentText(model).contains("Hide details\ndid a thing\ndid another"));
    // The selection survives a rebuild where it still fits the text.
    QObject* text = harness.find("historyText");
    QMetaObject::invokeMethod(text, "select", Q_ARG(int, 2), Q_ARG(int, 9));
    EXPECT_TRUE(model.history()->activateLink(details));
    EXPECT_FALSE(documentText(model).contains("Hide details"));
    EXPECT_EQ(QQmlProperty::read(text, "selectedText").toString(), documentText(model).mid(2, 7));

    // A time label selects its slot; links of no known form are never handled.
    QSignalSpy selected(&model, &DaySummaryPanelModel::slotSelected);
    EXPECT_TRUE(model.history()->activateLink(DaySummaryDocument::slotLink(slot.slot_start_ms)));
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0][0].value<DaySlotSummary>(), slot);
    EXPECT_FALSE(model.history()->activateLink(DaySummaryDocument::slotLink(slot.slot_start_ms + 1)));
    EXPECT_FALSE(model.history()->activateLink("https://example.org"));

    // The playhead's slot gets the card; outside every slot it goes.
    model.setPlayheadMs(slot.slot_start_ms + 1000);
    EXPECT_EQ(model.history()->highlightedSlot(), slot.slot_start_ms);
    EXPECT_FALSE(model.history()->highlightRect().isNull());
    model.setPlayheadMs(slot.slot_start_ms - kHour);
    EXPECT_EQ(model.history()->highlightedSlot(), std::nullopt);
    EXPECT_TRUE(model.history()->highlightRect().isNull());

    // One that reaches past the end of a shorter document is dropped.
    const int length = QQmlProperty::read(text, "length").toInt();
    QMetaObject::invokeMethod(text, "select", Q_ARG(int, length - 3), Q_ARG(int, length));
    model.setSummaries({DaySummary{days[0].day, days[0].day_start_ms, days[0].day_end_ms, {days[0].slots[0]}}});
    EXPECT_EQ(QQmlProperty::read(text, "selectedText").toString(), "");
    model.setSummaries(days);

    model.copyAllLoadedDays();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              DaySummaryClipboard::historyText(days, TimeZone::current()));

    QSignalSpy popOut(&model, &DaySummaryPanelModel::popOutRequested);
    model.popOut();
    EXPECT_EQ(popOut.size(), 1);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
}

// A click on a details link, as the user gives it, opens and closes the slot and leaves no text
// selected: the toolkit selects a clicked link, and the rebuilt text must not keep that.
TEST(DaySummaryPanelTest, ClickingADetailsLinkSelectsNoText) {
    DaySummaryPanelModel model(DaySummaryPanelModel::Style::Overlay);
    PanelHarness harness(model);
    ASSERT_TRUE(harness.panel()) << harness.errors().toStdString();
    const std::int64_t now = 1'772'700'000'000;
    const auto days = historyOf(now, 1, 1);
    model.setNowMs(now);
    model.setSummaries(days);
    harness.window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&harness.window()));
    harness.settle();
    QObject* text = harness.find("historyText");
    const auto clickDetails = [&] {
        const auto links = model.history()->links();
        const auto details = std::find_if(links.begin(), links.end(), [](const QVariant& link) {
            return link.value<HistoryLink>().address.startsWith("vantorel-slot-details://");
        });
        ASSERT_NE(details, links.end()) << links.size() << " links";
        const auto* item = qobject_cast<QQuickItem*>(text);
        const QRectF rect = details->value<HistoryLink>().rect;
        const QPointF inText(QQmlProperty::read(text, "leftPadding").toReal() + rect.center().x(),
                             QQmlProperty::read(text, "topPadding").toReal() + rect.center().y());
        QTest::mouseClick(&harness.window(), Qt::LeftButton, Qt::NoModifier, item->mapToScene(inText).toPoint());
        harness.settle();
    };
    for (const bool expanded : {true, false}) {
        clickDetails();
        EXPECT_EQ(documentText(model).contains("Hide details"), expanded);
        EXPECT_EQ(QQmlProperty::read(text, "selectedText").toString().toStdString(), "") << "expanded " << expanded;
    }
}

TEST(DaySummaryPanelTest, ScrollingNamesTheDayAndAsksForOlderDaysOnce) {
    DaySummaryPanelModel model(DaySummaryPanelModel::Style::Overlay);
    PanelHarness harness(model);
    ASSERT_TRUE(harness.panel()) << harness.errors().toStdString();
    const std::int64_t now = 1'772'700'000'000;
    const auto days = historyOf(now, 3, 12);
    model.setNowMs(now);
    model.setHasMore(true);
    QSignalSpy loadMore(&model, &DaySummaryPanelModel::loadMoreRequested);
    model.setSummaries(days);
    harness.settle();
    auto* history = model.history();
    ASSERT_GT(history->contentHeight(), 2000);
    EXPECT_EQ(history->viewportHeight(), 460);
    EXPECT_EQ(loadMore.size(), 0);
    EXPECT_EQ(model.topDayHeading(), "");

    history->scrolled(300);
    EXPECT_TRUE(model.topDayHeading().startsWith("Today \u00B7 ")) << model.topDayHeading().toStdString();
    EXPECT_TRUE(model.chipIsToday());
    harness.settle();
    EXPECT_TRUE(harness.find("dayChip")->isVisible());

    history->scrolled(history->contentHeight() - 500);
    history->scrolled(history->contentHeight() - 460);
    EXPECT_EQ(loadMore.size(), 1);
    EXPECT_FALSE(model.chipIsToday());

    // A new page rebuilds the document, and near the bottom asks once more.
    model.setIsLoadingMore(true);
    auto more = days;
    more.push_back(historyOf(days.back().day_start_ms - 1, 1, 12)[0]);
    model.setSummaries(more);
    history->scrolled(history->contentHeight() - 460);
    EXPECT_EQ(loadMore.size(), 1);
    model.setIsLoadingMore(false);
    history->scrolled(history->contentHeight() - 461);
    EXPECT_EQ(loadMore.size(), 2);

    // A follow pulse scrolls the playhead's slot below the top inset, never past the bottom.
    QSignalSpy scroll(history, &HistoryDocumentController::scrollRequested);
    model.setPlayheadMs(days[1].slots[5].slot_start_ms + 1);
    ASSERT_EQ(scroll.size(), 1);  // a new slot is followed without a pulse
    const qreal middle = scroll[0][0].toReal();
    EXPECT_GT(middle, 0);
    EXPECT_NEAR(middle, history->highlightRect().top() + 14 - 7 - 28, 0.5);
    history->setPointerInsideFence(true);
    model.setFollowPulse(1);
    EXPECT_EQ(scroll.size(), 1);
    history->setPointerInsideFence(false);
    EXPECT_EQ(scroll.size(), 2);
    model.setPlayheadMs(more.back().slots[0].slot_start_ms + 1);  // the very last slot
    EXPECT_EQ(scroll.back()[0].toReal(), history->contentHeight() - 460);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
}

// A month of history built, followed and hovered before the view has drawn it once (the overlay
// is hidden while the history loads), its application icons unknown: the view then draws it
// whole, and the build and the icons reach the document as a few edits, not one per icon.
TEST(DaySummaryPanelTest, AMonthOfHistoryDrawsAfterItsEditsAndIconsSettle) {
    DaySummaryPanelModel model(DaySummaryPanelModel::Style::Overlay);
    PanelHarness harness(model);
    ASSERT_TRUE(harness.panel()) << harness.errors().toStdString();
    const std::int64_t now = 1'772'700'000'000;
    auto days = historyOf(now, 30, 40);
    for (auto& day : days) {
        for (auto& slot : day.slots) {
            slot.facts.apps = {{"Editor", "org.example.MissingEditor", 300000}, {"Notes", std::nullopt, 100000}};
        }
    }
    auto* history = model.history();
    QSignalSpy edits(history->textDocument()->textDocument(), &QTextDocument::contentsChange);
    model.setNowMs(now);
    model.setSummaries(days);
    model.setPlayheadMs(days[0].slots[39].slot_start_ms + 1);
    history->hoverAt(100, 120);
    harness.settle();
    EXPECT_FALSE(harness.panel()->window()->grabWindow().isNull());
    EXPECT_EQ(history->highlightedSlot(), days[0].slots[39].slot_start_ms);
    EXPECT_FALSE(history->highlightRect().isNull());
    EXPECT_LT(edits.size(), 12);

    // A rebuild after the first frame, and a playhead far down the month.
    auto retitled = days;
    for (auto& day : retitled) {
        for (auto& slot : day.slots) slot.title = *slot.title + " (retitled)";
    }
    model.setSummaries(retitled);
    model.setPlayheadMs(days[20].slots[3].slot_start_ms + 1);
    harness.settle();
    EXPECT_FALSE(harness.panel()->window()->grabWindow().isNull());
    EXPECT_EQ(history->highlightedSlot(), days[20].slots[3].slot_start_ms);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
}

// An application known to have no icon is collapsed by the rebuild itself: nothing edits the
// document again (laying all of it out anew) once the rebuild is over.
TEST(DaySummaryPanelTest, ARebuildCollapsesIconsKnownToBeMissingInItsOwnEdits) {
    DaySummaryPanelModel model(DaySummaryPanelModel::Style::Overlay);
    PanelHarness harness(model);
    ASSERT_TRUE(harness.panel()) << harness.errors().toStdString();
    const QString missing = QStringLiteral("org.example.UninstalledTool");
    const std::int64_t now = 1'772'700'000'000;
    auto days = historyOf(now, 3, 6);
    for (auto& day : days) {
        for (auto& slot : day.slots) slot.facts.apps = {{"Gone", missing.toStdString(), 300000}};
    }
    model.setNowMs(now);
    model.setSummaries(days);
    EXPECT_FALSE(QCoro::waitFor(harness.icons().iconAsync(missing)).has_value());
    harness.settle();

    QTextDocument* text = model.history()->textDocument()->textDocument();
    QSignalSpy edits(text, &QTextDocument::contentsChange);
    days[0].slots[0].title = "Retitled";
    model.setSummaries(days);
    const int icon = text->find(QString(QChar::ObjectReplacementCharacter)).selectionStart();
    QTextCursor cursor(text);
    cursor.setPosition(icon + 1);
    EXPECT_EQ(cursor.charFormat().toImageFormat().width(), 0);
    const auto rebuilt = edits.size();
    harness.settle();
    EXPECT_EQ(edits.size(), rebuilt);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
}

// A recording changes today's summary every few seconds while the overlay is shown: over a month
// of history the refresh writes today's section alone, and the panel then looks and acts as one
// given the new days at once (the playhead's slot in an older day, the copy actions, the icons).
TEST(DaySummaryPanelTest, ARefreshOfTodayRewritesOnlyTodaysSection) {
    struct Panel {
        DaySummaryPanelModel model{DaySummaryPanelModel::Style::Overlay};
        PanelHarness harness{model};
    };
    Panel refreshed;
    Panel fresh;
    ASSERT_TRUE(refreshed.harness.panel() && fresh.harness.panel()) << refreshed.harness.errors().toStdString();
    const std::int64_t now = 1'772'700'000'000;
    const auto days = historyOf(now, 30, 20);
    auto live = days;
    auto recorded = slotAt(live[0].slots.back().slot_end_ms, 600000, SlotSummaryState::Done);
    recorded.title = "Just recorded";
    recorded.facts.apps = {{"Editor", std::nullopt, 300000}};
    live[0].slots.push_back(recorded);
    live[0].slots[2].title = "Retitled today";
    const auto playhead = days[3].slots[5].slot_start_ms + 1;
    for (Panel* panel : {&refreshed, &fresh}) {
        panel->model.setNowMs(now);
        panel->model.setPlayheadMs(playhead);
    }
    refreshed.model.setSummaries(days);
    refreshed.harness.settle();
    refreshed.model.history()->hoverAt(100, 120);

    QTextDocument* text = refreshed.model.history()->textDocument()->textDocument();
    const int todayLength = refreshed.model.history()->layout().dayRanges[1].range.location;
    QSignalSpy edits(text, &QTextDocument::contentsChange);
    refreshed.model.setSummaries(live);
    fresh.model.setSummaries(live);
    int written = 0;
    for (const auto& edit : edits) written += edit.at(2).toInt();
    EXPECT_LT(written, 2 * todayLength) << "of " << text->characterCount() << " characters";

    auto* history = refreshed.model.history();
    auto* expected = fresh.model.history();
    EXPECT_EQ(history->layout(), expected->layout());
    EXPECT_EQ(text->toHtml(), expected->textDocument()->textDocument()->toHtml());
    EXPECT_EQ(history->highlightedSlot(), days[3].slots[5].slot_start_ms);
    EXPECT_EQ(history->hoverRect(), QRectF());
    for (const qreal offset : {0.0, 2500.0}) {
        std::vector<QImage> shown;
        for (Panel* panel : {&refreshed, &fresh}) {
            panel->harness.find("historyText")->parentItem()->parentItem()->setProperty("contentY", offset);
            panel->harness.settle();
            shown.push_back(panel->harness.panel()->window()->grabWindow());
        }
        EXPECT_EQ(shown[0], shown[1]) << "scrolled to " << offset;
    }
    EXPECT_EQ(history->highlightRect(), expected->highlightRect());
    const auto retitled = history->layout().slotRanges.at(live[0].slots[2].slot_start_ms);
    const QRectF inToday = text->documentLayout()->blockBoundingRect(text->findBlock(retitled.location));
    EXPECT_EQ(history->contextActions(inToday.center().x(), inToday.center().y()),
              expected->contextActions(inToday.center().x(), inToday.center().y()));
    EXPECT_TRUE(refreshed.harness.warnings().isEmpty()) << refreshed.harness.warnings().join('\n').toStdString();
}

// The history's text view draws only the blocks near its viewport. Scrolled down and back over
// nine days of ten-minute slots, it shows exactly what a view drawing the whole document shows.
TEST(DaySummaryPanelTest, AHistoryDrawnNearItsViewportLooksAsIfDrawnWhole) {
    struct Panel {
        DaySummaryPanelModel model{DaySummaryPanelModel::Style::Window};
        PanelHarness harness{model};
        QQuickItem* text = harness.find("historyText");
    };
    Panel near;
    Panel whole;
    ASSERT_TRUE(near.text && whole.text) << near.harness.errors().toStdString();
    EXPECT_TRUE(near.text->flags().testFlag(QQuickItem::ItemObservesViewport));
    whole.text->setFlag(QQuickItem::ItemObservesViewport, false);
    const std::int64_t now = 1'772'700'000'000;
    const auto days = historyOf(now, 9, 144);
    for (Panel* panel : {&near, &whole}) {
        panel->harness.panel()->window()->resize(640, 900);
        panel->harness.panel()->setSize({640, 900});
        panel->model.setNowMs(now);
        panel->model.setSummaries(days);
        panel->harness.settle();
    }
    for (const qreal offset : {3000.0, 40000.0, 39000.0, 38993.0, 120.0}) {
        std::vector<QImage> shown;
        for (Panel* panel : {&near, &whole}) {
            panel->text->parentItem()->parentItem()->setProperty("contentY", offset);
            panel->harness.settle();
            shown.push_back(panel->harness.panel()->window()->grabWindow());
        }
        EXPECT_EQ(shown[0], shown[1]) << "scrolled to " << offset;
    }
    EXPECT_TRUE(near.harness.warnings().isEmpty()) << near.harness.warnings().join('\n').toStdString();
}

// Moving the playhead or the pointer over a month of history leaves the document alone (an edit
// there lays all of it out again and redraws it): the time labels of their slots are drawn over
// the text, each where its label lies.
TEST(DaySummaryPanelTest, ThePlayheadAndThePointerNeverEditTheHistory) {
    DaySummaryPanelModel model(DaySummaryPanelModel::Style::Overlay);
    PanelHarness harness(model);
    ASSERT_TRUE(harness.panel()) << harness.errors().toStdString();
    const std::int64_t now = 1'772'700'000'000;
    const auto days = historyOf(now, 30, 40);
    model.setNowMs(now);
    model.setSummaries(days);
    harness.settle();
    auto* history = model.history();
    QTextDocument* text = history->textDocument()->textDocument();
    const QString html = text->toHtml();
    QSignalSpy edits(text, &QTextDocument::contentsChange);
    const auto label = [&](std::int64_t slot) { return history->layout().timeRanges.at(slot); };
    const auto centre = [&](std::int64_t slot) {
        return text->documentLayout()->blockBoundingRect(text->findBlock(label(slot).location)).center();
    };
    const auto expectMarked = [&](HistoryTimeLabelMark* mark, std::int64_t slot) {
        const QTextBlock block = text->findBlock(label(slot).location);
        ASSERT_TRUE(mark->shown());
        EXPECT_EQ(mark->start(), label(slot).location);
        EXPECT_EQ(mark->end(), label(slot).end());
        EXPECT_EQ(mark->y(), block.layout()->position().y());
        EXPECT_EQ(mark->textDocument()->textDocument()->toPlainText(), block.text());
    };

    const auto newest = days[0].slots[39].slot_start_ms;
    const auto below = days[0].slots[37].slot_start_ms;
    model.setPlayheadMs(newest + 1);
    expectMarked(history->highlightMark(), newest);
    history->hoverAt(centre(below).x(), centre(below).y());
    expectMarked(history->hoverMark(), below);
    // Over the playhead's own slot only the playhead's label is drawn.
    history->hoverAt(centre(newest).x(), centre(newest).y());
    EXPECT_FALSE(history->hoverMark()->shown());
    expectMarked(history->highlightMark(), newest);
    const auto far = days[20].slots[3].slot_start_ms;
    model.setPlayheadMs(far + 1);
    harness.settle();
    expectMarked(history->highlightMark(), far);
    expectMarked(history->hoverMark(), newest);
    history->hoverLeft();
    EXPECT_FALSE(history->hoverMark()->shown());
    model.setPlayheadMs(newest - kHour * 24 * 40);  // before every slot
    EXPECT_FALSE(history->highlightMark()->shown());

    EXPECT_EQ(edits.size(), 0);
    EXPECT_TRUE(text->toHtml() == html);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
}

// Over dark and light backdrops each slot's time label and today's heading, drawn in the accent's
// tones, read at 4.5:1 on the panel's glass.
TEST(DaySummaryPanelTest, TheTimeLabelsAndTodaysHeadingReadOverDarkAndLightBackdrops) {
    const std::int64_t now = 1'772'700'000'000;
    const auto days = historyOf(now, 1, 3);
    for (const QColor backdrop : {QColor(Qt::black), QColor(Qt::white)}) {
        SCOPED_TRACE(backdrop.name().toStdString());
        DaySummaryPanelModel model(DaySummaryPanelModel::Style::Overlay);
        PanelHarness harness(model);
        ASSERT_TRUE(harness.panel()) << harness.errors().toStdString();
        harness.window().setColor(backdrop);
        model.setNowMs(now);
        model.setSummaries(days);
        harness.settle();
        auto* history = model.history();
        QTextDocument* text = history->textDocument()->textDocument();
        auto* view = harness.find("historyText");
        ASSERT_TRUE(view);
        const QPointF padding(view->property("leftPadding").toReal(), view->property("topPadding").toReal());
        const QImage shot = harness.window().grabWindow();
        // Where the glyphs of `range` lie on the screen, on the first line of their block (the
        // spine beside them left out).
        const auto glyphsOf = [&](CharacterRange range) {
            const QTextBlock block = text->findBlock(range.location);
            const QTextLine line = block.layout()->lineAt(0);
            const qreal left = line.cursorToX(range.location - block.position());
            const qreal right =
                line.cursorToX(std::min(range.end(), block.position() + line.textLength()) - block.position());
            const QRectF box(QPointF(left, line.y()) + block.layout()->position() + padding,
                             QSizeF(right - left, line.height()));
            return view->mapRectToScene(box).toAlignedRect();
        };
        ASSERT_EQ(history->layout().timeRanges.size(), 3U);
        for (const auto& [slot, range] : history->layout().timeRanges) {
            EXPECT_GT(recall_testing::legiblePixels(shot, glyphsOf(range)), 0) << "the time label of " << slot;
        }
        ASSERT_FALSE(history->layout().dayRanges.empty());
        const auto& today = history->layout().dayRanges.front();
        EXPECT_GT(recall_testing::legiblePixels(shot, glyphsOf(today.range)), 0) << today.heading.toStdString();
    }
}

// Over dark and light backdrops the playhead's and the pointer's time labels look as they do
// recoloured in the document itself: the same pixels everywhere but on the edges of the labels'
// glyphs, where a mark drawn over the label's own colour shows a little more of it.
TEST(DaySummaryPanelTest, AMarkedTimeLabelLooksAsIfRecolouredInTheDocument) {
    struct Panel {
        DaySummaryPanelModel model{DaySummaryPanelModel::Style::Overlay};
        PanelHarness harness{model};
    };
    const std::int64_t now = 1'772'700'000'000;
    const auto days = historyOf(now, 2, 6);
    const auto playhead = days[0].slots[4].slot_start_ms;
    const auto hovered = days[0].slots[3].slot_start_ms;
    for (const QColor backdrop : {QColor(Qt::black), QColor(Qt::white)}) {
        Panel marked;
        Panel recoloured;
        ASSERT_TRUE(marked.harness.panel() && recoloured.harness.panel()) << marked.harness.errors().toStdString();
        std::vector<QRect> labels;
        for (Panel* panel : {&marked, &recoloured}) {
            panel->harness.window().setColor(backdrop);
            panel->model.setNowMs(now);
            panel->model.setSummaries(days);
            panel->model.setPlayheadMs(playhead + 1);
            panel->harness.settle();
            auto* history = panel->model.history();
            QTextDocument* text = history->textDocument()->textDocument();
            auto* view = panel->harness.find("historyText");
            labels.clear();
            for (const auto slot : {hovered, playhead}) {
                const auto range = history->layout().timeRanges.at(slot);
                const QTextBlock block = text->findBlock(range.location);
                const QRectF line = block.layout()->lineAt(0).rect().translated(block.layout()->position());
                const QPointF padding(view->property("leftPadding").toReal(), view->property("topPadding").toReal());
                // The label and the underline reaching to the title.
                labels.push_back(view->mapRectToScene(QRectF(line.topLeft() + padding, QSizeF(D::textX, line.height())))
                                     .toAlignedRect()
                                     .adjusted(-1, -1, 1, 1));
            }
            const auto centre = labels[0].center() - view->mapToScene(QPointF(view->property("leftPadding").toReal(),
                                                                              view->property("topPadding").toReal()));
            history->hoverAt(centre.x(), centre.y());
            panel->harness.settle();
        }
        // The look before the marks: their labels recoloured in the document, as it was done.
        QTextDocument* text = recoloured.model.history()->textDocument()->textDocument();
        for (const auto& [slot, colour] :
             {std::pair{playhead, D::timeLabelColorAt(1)}, {hovered, D::timeLabelColorAt(0.88F)}}) {
            const auto range = recoloured.model.history()->layout().timeRanges.at(slot);
            QTextCursor cursor(text);
            cursor.setPosition(range.location);
            cursor.setPosition(range.end(), QTextCursor::KeepAnchor);
            QTextCharFormat format;
            format.setForeground(colour);
            cursor.mergeCharFormat(format);
        }
        int hidden = 0;
        for (auto* item : recoloured.harness.find("historyText")->childItems()) {
            if (item->objectName() == "timeLabelMark") {
                item->setOpacity(0);
                ++hidden;
            }
        }
        ASSERT_EQ(hidden, 2);
        recoloured.harness.settle();
        ASSERT_TRUE(marked.model.history()->hoverMark()->shown());

        const QImage shown = marked.harness.window().grabWindow().convertToFormat(QImage::Format_ARGB32);
        const QImage expected = recoloured.harness.window().grabWindow().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(shown.size(), expected.size());
        // A glyph's edge covering a pixel by c shows the mark's alpha x c(1 - c) x 0.72 more of the
        // accent than the backdrop: at most 18 % of the difference for the playhead's label, 10 %
        // for the pointer's.
        const std::array<int, 2> allowed{26, 46};
        std::array<int, 2> largest{0, 0};
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb a = shown.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                const int difference = std::max(
                    {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
                const auto label =
                    std::find_if(labels.begin(), labels.end(), [&](const QRect& r) { return r.contains(x, y); });
                if (label == labels.end()) {
                    ASSERT_EQ(difference, 0) << "at " << x << "," << y << " over " << backdrop.name().toStdString();
                } else {
                    auto& most = largest[label - labels.begin()];
                    most = std::max(most, difference);
                }
            }
        }
        EXPECT_LE(largest[0], allowed[0]) << "the pointer's label over " << backdrop.name().toStdString();
        EXPECT_LE(largest[1], allowed[1]) << "the playhead's label over " << backdrop.name().toStdString();
        EXPECT_TRUE(marked.harness.warnings().isEmpty()) << marked.harness.warnings().join('\n').toStdString();
    }
}

}  // namespace
}  // namespace vantorel::summaries
