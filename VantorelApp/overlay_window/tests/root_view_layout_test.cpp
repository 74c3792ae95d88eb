// The root view in a window, laid out: the header beside the query bar, and the banner, the
// settings card, the summaries card and the chat on a narrow or short screen; and every text of
// the query bar, the permission panel and the failure card readable over a white screen.
#include "root_view_window.hpp"

#include <QtCore/QDateTime>
#include <QtCore/QDir>

#include "vantorel/recall_testing/contrast_ratio.hpp"

namespace vantorel::app_overlay {
namespace {

using root_view_testing::eventually;
using root_view_testing::FailureCardWindowTest;
using root_view_testing::RootViewWindowTest;

// A title far longer than the capsule's 320 points gives way to the widest query bar: the
// header's capsule ends short of the bar, whatever the screen's width down to the 960 points the
// chat window needs, and the buttons at the right stay clear of it.
TEST_F(RootViewWindowTest, TheWindowTitleGivesWayToTheQueryBar) {
    ASSERT_TRUE(searchInHistory(QStringLiteral("ledger")));
    QQuickItem* bar = item("queryBar");
    QQuickItem* identity = item("appIdentity");
    QQuickItem* title = item("windowTitle");
    QQuickItem* details = item("detailsButton");
    ASSERT_TRUE(bar && identity && title && details);
    ASSERT_EQ(control_.searchTally(), QStringLiteral("60 matches · 3 frames"));
    for (const int width : {960, 1280, 1440, 1920}) {
        SCOPED_TRACE(width);
        ASSERT_TRUE(laidOutAt(width, [&] { return identity->isVisible(); }));
        const QRectF barRect = sceneRect(*bar);
        const QRectF capsule = sceneRect(*identity);
        const QRectF text = sceneRect(*title);
        EXPECT_LE(capsule.right(), barRect.left()) << "the header's capsule runs under the query bar";
        EXPECT_LE(text.right(), capsule.right()) << "the title runs out of its capsule";
        EXPECT_LE(title->width(), 320);
        EXPECT_GT(title->width(), 60) << "the title left no room to read it";
        EXPECT_TRUE(title->property("truncated").toBool());
        EXPECT_GE(sceneRect(*details).left(), barRect.right()) << "the header's buttons run under the query bar";
    }
}

// On a narrow screen (1024 or 1280 pixels at a scale factor of 2, 1024 at 1.5) the query bar's
// field gives up width so that the bar, with a search's tally, keeps clear of the header's
// buttons and inside the screen.
TEST_F(RootViewWindowTest, TheQueryBarKeepsClearOfTheHeaderButtonsOnANarrowScreen) {
    ASSERT_TRUE(searchInHistory(QStringLiteral("ledger")));
    QQuickItem* bar = item("queryBar");
    QQuickItem* details = item("detailsButton");
    QQuickItem* settings = item("settingsButton");
    QQuickItem* field = item("queryField");
    ASSERT_TRUE(bar && details && settings && field);
    for (const int width : {683, 720, 800}) {
        SCOPED_TRACE(width);
        ASSERT_TRUE(laidOutAt(width));
        const QRectF barRect = sceneRect(*bar);
        EXPECT_GE(barRect.left(), 0);
        EXPECT_LE(barRect.right(), sceneRect(*details).left()) << "the query bar runs over the header's buttons";
        EXPECT_GE(field->width(), 60) << "the field left no room to type in";
    }
    control_.dismissSearch();
    ASSERT_TRUE(eventually([&] { return !control_.hasSearchSession(); }));
    ASSERT_TRUE(laidOutAt(512));
    EXPECT_LE(sceneRect(*bar).right(), sceneRect(*settings).left()) << "the query bar runs over the settings button";
}

// The settings card keeps its 820 x 620 points on a common screen and shrinks to the screen on a
// small one (1024x640 at 1.5 is 683x427 points), its header's close button and its page inside.
TEST_F(RootViewWindowTest, TheSettingsCardFitsTheScreen) {
    struct Case {
        QSize screen;
        QSizeF card;
    };
    for (const auto& c : {Case{{1280, 800}, {820, 620}}, Case{{683, 427}, {659, 403}}}) {
        SCOPED_TRACE(testing::Message() << c.screen.width() << "x" << c.screen.height());
        window_.resize(c.screen);
        ASSERT_TRUE(eventually([&] { return window_.rootObject()->size() == QSizeF(c.screen); }));
        settings_.setPresented(true);
        QQuickItem* shown = nullptr;
        ASSERT_TRUE(eventually([&] {
            // Once it has come in at its full scale.
            return (shown = item("overlaySettingsView")) && shown->isVisible() && item("settingsOverlay")->scale() == 1;
        }));
        window_.grabWindow();
        const QRectF screen(QPointF(0, 0), QSizeF(c.screen));
        const QRectF card = sceneRect(*shown);
        EXPECT_EQ(card.size(), c.card);
        EXPECT_EQ(card.center(), screen.center());
        auto* close = shown->findChild<QQuickItem*>(QStringLiteral("closeSettingsButton"));
        auto* page = shown->findChild<QQuickItem*>(QStringLiteral("settingsPageScroller"));
        ASSERT_TRUE(close && page);
        EXPECT_TRUE(screen.contains(sceneRect(*close))) << "the close button is off the screen";
        EXPECT_TRUE(card.contains(sceneRect(*page))) << "the page runs out of the card";
        settings_.setPresented(false);
        ASSERT_TRUE(eventually([&] { return item("overlaySettingsView") == nullptr; }));
    }
}

// The capture-failure banner keeps to its 520 points on a common screen and inside the screen
// with its message wrapped on the narrowest (1024x640 at 2 is 512x320 points), where the
// summaries card, closed here, leaves it the height.
TEST_F(RootViewWindowTest, TheFailureBannerStaysInsideANarrowScreen) {
    ASSERT_TRUE(eventually([&] { return control_.isRecording(); }));
    if (screen_->visibility().daySummaryPanel) screen_->daySummary()->toggle();
    const QString why = QStringLiteral(
        "recording stopped: the capture helper quit without stopping, and the screen could not be read again "
        "after the display was reconfigured");
    script_.failRecording(why.toStdString());
    QQuickItem* banner = item("captureFailureBanner");
    QQuickItem* message = item("failureMessage");
    QQuickItem* retry = item("retryButton");
    ASSERT_TRUE(banner && message && retry);
    ASSERT_TRUE(eventually([&] { return banner->isVisible(); }, std::chrono::seconds(10)));
    for (const QSize screen : {QSize(1280, 800), QSize(512, 320)}) {
        SCOPED_TRACE(screen.width());
        window_.resize(screen);
        ASSERT_TRUE(eventually([&] { return window_.rootObject()->width() == screen.width(); }));
        window_.grabWindow();
        const QRectF shown = sceneRect(*banner);
        EXPECT_LE(shown.width(), 520);
        EXPECT_GE(shown.left(), 0);
        EXPECT_LE(shown.right(), screen.width());
        EXPECT_TRUE(shown.contains(sceneRect(*message))) << "the message runs out of the banner";
        EXPECT_TRUE(shown.contains(sceneRect(*retry))) << "Retry runs out of the banner";
        EXPECT_GT(message->property("lineCount").toInt(), 1) << "the message is not wrapped";
    }
}

// The failure banner and the summaries card share the height between the query bar and the
// chrome row: on every screen down to the smallest (1024x640 at 2 is 512x320 points) the card
// starts below the banner and holds its header, and the timeline stays on the screen; where the
// screen has room the card keeps a few lines of its history and the banner its lines, on the
// smallest the banner has one line (the card closed gives it back its three) and the card its
// header.
TEST_F(RootViewWindowTest, TheFailureBannerAndTheSummariesCardShareASmallScreen) {
    ASSERT_TRUE(eventually([&] { return control_.isRecording(); }));
    script_.failRecording(
        "recording stopped: the capture helper quit without stopping, and the screen could not be "
        "read again after the display was reconfigured");
    QQuickItem* banner = item("captureFailureBanner");
    ASSERT_TRUE(banner);
    ASSERT_TRUE(eventually([&] { return banner->isVisible(); }, std::chrono::seconds(10)));
    const std::int64_t dayStart = QDateTime::currentMSecsSinceEpoch() / 86'400'000 * 86'400'000;
    recall_client::DaySummary day{.day = "today", .day_start_ms = dayStart, .day_end_ms = dayStart + 86'400'000};
    for (int slot = 0; slot < 6; ++slot) {
        recall_client::DaySlotSummary summary;
        summary.slot_start_ms = dayStart + slot * 1'800'000;
        summary.slot_end_ms = summary.slot_start_ms + 1'800'000;
        summary.state = recall_client::SlotSummaryState::Done;
        summary.title = "Reviewed the release notes " + std::to_string(slot);
        day.slots.push_back(std::move(summary));
    }
    screen_->daySummary()->panel()->setSummaries({day});
    QQuickItem* card = item("daySummaryHost");
    ASSERT_TRUE(card);
    if (!card->isVisible()) screen_->daySummary()->toggle();
    QQuickItem* title = item("panelTitle");
    QQuickItem* history = item("historyView");
    QQuickItem* track = item("timelineTrack");
    ASSERT_TRUE(title && history && track);
    for (const QSize screen : {QSize(1280, 800), QSize(683, 427), QSize(512, 320)}) {
        SCOPED_TRACE(testing::Message() << screen.width() << "x" << screen.height());
        window_.resize(screen);
        ASSERT_TRUE(eventually([&] {
            return window_.rootObject()->size() == QSizeF(screen) && card->opacity() == 1 && history->isVisible();
        }));
        ASSERT_TRUE(recall_testing::settles(window_));
        const QImage shot = window_.grabWindow();
        if (const char* shots = std::getenv("VANTOREL_SCREENSHOT_DIR")) {
            shot.save(QDir(QString::fromUtf8(shots))
                          .filePath(QStringLiteral("root-banner-and-card-%1.png").arg(screen.width())));
        }
        EXPECT_LE(sceneRect(*banner).bottom(), sceneRect(*card).top()) << "the banner lies over the summaries card";
        EXPECT_TRUE(sceneRect(*card).contains(sceneRect(*title))) << "the card's header stands outside its card";
        EXPECT_LE(sceneRect(*track).bottom(), screen.height());
        const int lines = item("failureMessage")->property("lineCount").toInt();
        if (screen.height() >= 400) {
            EXPECT_GE(history->height(), 40) << "the card keeps no line of its history";
            EXPECT_GT(lines, 1) << "the message is cut where the screen has room for it";
        } else {
            EXPECT_EQ(lines, 1);
            screen_->daySummary()->toggle();
            EXPECT_TRUE(eventually([&] { return item("failureMessage")->property("lineCount").toInt() > 1; }))
                << "the closed card leaves the banner one line";
        }
    }
}

// While live, the "NOW" pill keeps its hint on a common screen; on the narrowest (512x320
// points) the hint gives way so that the pill keeps clear of the capture status and the
// summaries button.
TEST_F(RootViewWindowTest, TheLivePillKeepsClearOfTheSummariesButtonOnANarrowScreen) {
    ASSERT_TRUE(root_.isLive());
    QQuickItem* pill = item("playheadTime");
    QQuickItem* hint = item("playheadSubtitle");
    ASSERT_TRUE(pill && hint);
    for (const QSize screen : {QSize(1280, 800), QSize(683, 427), QSize(512, 320)}) {
        SCOPED_TRACE(screen.width());
        window_.resize(screen);
        ASSERT_TRUE(eventually([&] { return window_.rootObject()->width() == screen.width() && pill->isVisible(); }));
        window_.grabWindow();
        for (const char* name : {"recordingStatus", "daySummaryButton", "zoomStrip"}) {
            QQuickItem* control = item(name);
            if (control && control->isVisible()) {
                EXPECT_FALSE(sceneRect(*control).intersects(sceneRect(*pill))) << name << " lies under the pill";
            }
        }
        if (screen.width() >= 683) {
            EXPECT_TRUE(hint->isVisible()) << "the hint is gone where it has room";
        }
    }
}

// The "Understanding" badge stays between the widest query bar and the header's buttons at every
// screen width: where its title has no room it keeps only its symbol, and where even that has
// none it gives way; on a wide screen it shows whole.
TEST_F(RootViewWindowTest, TheProcessingBadgeGivesWayToTheQueryBar) {
    ASSERT_TRUE(searchInHistory(QStringLiteral("ledger")));
    screen_->setIsProcessing(true);
    QQuickItem* bar = item("queryBar");
    QQuickItem* badge = item("processingBadge");
    QQuickItem* label = item("processingBadgeTitle");
    QQuickItem* details = item("detailsButton");
    ASSERT_TRUE(bar && badge && label && details);
    ASSERT_EQ(control_.searchTally(), QStringLiteral("60 matches · 3 frames"));
    for (const int width : {960, 1024, 1120, 1280, 1440, 1920}) {
        SCOPED_TRACE(width);
        ASSERT_TRUE(laidOutAt(width));
        const QRectF barRect = sceneRect(*bar);
        if (badge->isVisible()) {
            EXPECT_GE(sceneRect(*badge).left(), barRect.right()) << "the badge runs under the query bar";
            EXPECT_LE(sceneRect(*badge).right(), sceneRect(*details).left()) << "the badge runs under the buttons";
        }
        if (width >= 1024) {
            EXPECT_TRUE(badge->isVisible()) << "the badge gave way with room for its symbol";
        }
        if (width >= 1440) {
            EXPECT_TRUE(label->isVisible()) << "the badge dropped its title with room to spare";
        }
    }
}

// The chat window keeps its 960 x 660 points where the screen has room for them, and shrinks to
// the screen where it has not, its title bar and composer inside the screen.
TEST_F(RootViewWindowTest, TheChatWindowFitsTheScreen) {
    struct Case {
        QSize screen;
        QSizeF window;
    };
    for (const auto& c : {Case{{1280, 800}, {960, 660}}, Case{{1024, 640}, {960, 640}}, Case{{900, 600}, {900, 600}}}) {
        SCOPED_TRACE(testing::Message() << c.screen.width() << "x" << c.screen.height());
        window_.resize(c.screen);
        ASSERT_TRUE(eventually([&] { return window_.rootObject()->size() == QSizeF(c.screen); }));
        root_.openChat({}, false);
        QQuickItem* chat = nullptr;
        QQuickItem* close = nullptr;
        QQuickItem* composer = nullptr;
        ASSERT_TRUE(eventually([&] {
            // Once it has come in at its full scale.
            return (chat = item("chat-window")) && (close = item("chat-close")) && (composer = item("chat-composer")) &&
                   item("chatOverlay")->scale() == 1;
        }));
        window_.grabWindow();
        const QRectF screen(QPointF(0, 0), QSizeF(c.screen));
        const QRectF shown = sceneRect(*chat);
        EXPECT_EQ(shown.size(), c.window);
        EXPECT_EQ(shown.center(), screen.center());
        EXPECT_TRUE(screen.contains(sceneRect(*close))) << "the close button is off the screen";
        EXPECT_TRUE(shown.contains(sceneRect(*composer))) << "the composer is cut";
        root_.closeChat();
        ASSERT_TRUE(eventually([&] { return item("chat-window") == nullptr; }));
    }
}

// Live, the overlay is see-through and the query bar stands over whatever the screen shows, here
// a white page: its texts read in both modes, and over a search's still.
TEST_F(RootViewWindowTest, TheQueryBarReadsInBothModesOverAWhiteScreen) {
    QQuickItem* bar = item("queryBar");
    ASSERT_TRUE(bar);
    const auto illegible = [&] {
        // Once the bar has settled at its width for the mode.
        EXPECT_TRUE(recall_testing::settles(window_));
        return recall_testing::illegibleTexts(window_.grabWindow(), *bar).join('\n').toStdString();
    };
    ASSERT_TRUE(root_.isLive());
    EXPECT_EQ(illegible(), "") << "search";
    root_.toggleQueryMode();
    ASSERT_EQ(root_.queryMode(), overlay::ImmersiveQueryMode::Ask);
    EXPECT_EQ(illegible(), "") << "ask";
    root_.toggleQueryMode();
    ASSERT_TRUE(searchInHistory(QStringLiteral("invoice")));
    EXPECT_EQ(illegible(), "") << "a search's tally";
}

// The permission panel stands in for the see-through screen, here over a white page: every text
// of its card, its buttons' labels included, reads there.
TEST_F(RootViewWindowTest, ThePermissionPanelReadsOverAWhiteScreen) {
    permissionSource_.accessibility = false;
    permissions_.refresh();
    QQuickItem* panel = nullptr;
    ASSERT_TRUE(eventually([&] { return (panel = item("permissionPanel")) && panel->isVisible(); }));
    // Once it has faded in.
    ASSERT_TRUE(eventually([&] { return panel->parentItem() && panel->parentItem()->opacity() == 1; }));
    ASSERT_TRUE(recall_testing::settles(window_));
    EXPECT_EQ(recall_testing::illegibleTexts(window_.grabWindow(), *panel).join('\n').toStdString(), "");
}

// The card says why the memory could not be opened over a see-through overlay on a white page:
// every line of it, and its button, reads there.
TEST_F(FailureCardWindowTest, TheFailureCardReadsOverAWhiteScreen) {
    QQuickItem* card = nullptr;
    ASSERT_TRUE(eventually([&] { return (card = item("failureView")) && card->isVisible(); }));
    ASSERT_TRUE(root_.isLive());
    ASSERT_TRUE(recall_testing::settles(window_));
    EXPECT_EQ(recall_testing::illegibleTexts(window_.grabWindow(), *card).join('\n').toStdString(), "");
}

}  // namespace
}  // namespace vantorel::app_overlay
