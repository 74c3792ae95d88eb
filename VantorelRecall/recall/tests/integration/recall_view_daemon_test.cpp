// The recall screen over what the real vantoreld serves: stepping back from live, scrubbing, search
// hits and the drag through them, moments read while the screen waits on them, and the moment's
// audio played into the sound server.

#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtGui/QAccessible>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <map>
#include <set>

#include "vantorel/common/clock.hpp"
#include "vantorel/test_support/jpeg_fixture.hpp"
#include "vantorel/timeline/recall_image_caches.hpp"

#include "recall_view_daemon_fixture.hpp"

namespace vantorel::recall {
namespace {

TEST_F(RecallViewDaemonTest, StepsBackFromLiveToTheNewestStillWithItsTextAndDetails) {
    EXPECT_TRUE(controller_->visibility().content);
    EXPECT_FALSE(controller_->visibility().still) << "live shows no still";
    // Live prefetches the newest still, so stepping back finds it decoded and it settles at once.
    ASSERT_TRUE(
        eventually([&] { return screens_.stills.cached(controller_->displayedArtifactID()) != nullptr; }, kDaemonWait));

    controller_->navigation()->moveLeft();
    EXPECT_FALSE(controller_->isLive());
    ASSERT_EQ(controller_->shownMoment()->id, ids_.back());
    ASSERT_TRUE(settledOn(*controller_->shownMoment()));
    ASSERT_TRUE(eventually([&] { return !controller_->caption().text.isEmpty(); }, kDaemonWait))
        << "the transcript is read for the shown moment";
    EXPECT_EQ(controller_->caption().text, "we went through the release notes");
    EXPECT_TRUE(controller_->caption().canPlay);

    controller_->navigation()->moveLeft();
    controller_->navigation()->moveLeft();
    EXPECT_EQ(controller_->shownMoment()->id, ids_[kMoments - 3]);
    EXPECT_EQ(controller_->navigation()->movementDirection(), -1);
    ASSERT_TRUE(settledOn(*controller_->shownMoment()));

    auto* menu = view_.rootObject()->findChild<QQuickItem*>(QStringLiteral("detailsMenu"));
    ASSERT_NE(menu, nullptr);
    controller_->details()->toggle();
    ASSERT_TRUE(eventually([&] { return menu->isVisible() && menu->opacity() == 1; }, std::chrono::seconds(2)));
    ASSERT_TRUE(
        eventually([&] { return controller_->details()->content().ocrSubtitle.startsWith("release"); }, kDaemonWait));
    EXPECT_EQ(controller_->details()->content().ocrSubtitle,
              QStringLiteral("release notes %1\nunrelated line").arg(kMoments - 3));
    controller_->details()->setPage(RecallDetailsPage::Ocr);
    EXPECT_EQ(controller_->details()->content().title, "ON SCREEN");
    EXPECT_TRUE(controller_->details()->content().hasContent);
    screenshot(view_, QStringLiteral("recall-details"));
    controller_->navigation()->moveRight();
    EXPECT_EQ(controller_->details()->page(), RecallDetailsPage::Root) << "another moment opens on the root list";

    // Closed, the panel slides out to the right as it fades, then goes.
    controller_->details()->toggle();
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(eventually([&] { return !menu->isVisible(); }, std::chrono::seconds(2)));
}

TEST_F(RecallViewDaemonTest, ScrubsAndOpensSearchHitsWithTheMatchingLinesOutlined) {
    // A wheel scrub shows the transient playhead and commits it once, at its end.
    controller_->navigation()->moveLeft();
    const qint64 before = store_->playheadMs();
    controller_->navigation()->scroll(1, false, false);
    controller_->navigation()->scroll(1, false, false);
    EXPECT_TRUE(controller_->navigation()->isScrubbing());
    EXPECT_EQ(store_->playheadMs(), before);
    EXPECT_EQ(controller_->shownMoment()->id, ids_[kMoments - 3]);
    controller_->navigation()->scroll(0, false, true);
    EXPECT_EQ(store_->selectedMoment()->id, ids_[kMoments - 3]);

    control_->setSearchQuery(QStringLiteral("release"));
    QCoro::waitFor(control_->search());
    ASSERT_TRUE(control_->searchSession());
    EXPECT_TRUE(controller_->visibility().filmstrip);
    EXPECT_FALSE(controller_->visibility().timelineTrack);

    // The filmstrip's cells by moment: those still in view after a step are the same items.
    const auto filmstripCells = [this] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::map<QString, QPointer<QQuickItem>> cells;
        // A repeater's items are children of its parent item, not of any QObject.
        auto* strip = view_.rootObject()->findChild<QQuickItem*>(QStringLiteral("filmstripStrip"));
        for (auto* layer : strip ? strip->childItems() : QList<QQuickItem*>{})
            for (auto* cell : layer->childItems()) {
                if (cell->objectName() != QStringLiteral("filmstripCell")) continue;
                cells[cell->property("row").value<FilmstripCell>().momentId] = cell;
            }
        return cells;
    };
    // Frames 0 to 6 around the newest in 1280 points, once the strip has laid them out.
    ASSERT_TRUE(eventually([&] { return filmstripCells().size() == 7u; }, kDaemonWait))
        << filmstripCells().size() << " cells";
    const auto newestCells = filmstripCells();
    // Hits two seconds apart show one age; a screen reader tells them apart by their times.
    std::set<QString> spoken;
    for (const auto& [moment, cell] : newestCells) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(cell.data());
        ASSERT_NE(accessible, nullptr);
        const QString name = accessible->text(QAccessible::Name);
        EXPECT_TRUE(name.startsWith(cell->property("row").value<FilmstripCell>().stamp + QStringLiteral(", ")))
            << name.toStdString();
        spoken.insert(name);
    }
    EXPECT_EQ(spoken.size(), newestCells.size()) << "two hits read the same";

    controller_->selectSearchIndex(4);
    EXPECT_TRUE(eventually([&] { return filmstripCells().size() == 11u; }, kDaemonWait))
        << filmstripCells().size() << " cells";
    const auto steppedCells = filmstripCells();
    for (const auto& [moment, cell] : newestCells) {
        EXPECT_TRUE(cell && steppedCells.contains(moment) && steppedCells.at(moment) == cell) << moment.toStdString();
    }
    const auto& frame = control_->searchSession()->frames[4];
    EXPECT_EQ(control_->searchSession()->selectedIndex, 4);
    EXPECT_EQ(store_->selectedMoment()->id, frame.momentId);
    EXPECT_FALSE(controller_->isLive());

    // Two precise scroll steps of 46 points walk two frames older.
    controller_->navigation()->scroll(46, true, false);
    controller_->navigation()->scroll(46, true, false);
    controller_->navigation()->scroll(0, true, true);
    EXPECT_EQ(control_->searchSession()->selectedIndex, 6);
    const auto shown = controller_->shownMoment();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->id, control_->searchSession()->frames[6].momentId);
    ASSERT_TRUE(settledOn(*shown));
    ASSERT_TRUE(eventually([&] { return !controller_->highlight()->regions().empty(); }, kDaemonWait));
    ASSERT_EQ(controller_->highlight()->regions().size(), 1u) << "only the word, in the line that has it";
    EXPECT_EQ(controller_->highlight()->regions().front().text, "release");
    EXPECT_TRUE(controller_->visibility().ocrHighlight);
    const auto rects = controller_->highlight()->rects(1280, 800);
    ASSERT_EQ(rects.size(), 1);
    // 640x400 fitted into 1280x800 fills it: the line's box at x 0.1, 0.8 from the bottom, 0.3
    // wide, and "release" where the still inks it (not its 7 of the line's 15 characters).
    EXPECT_NEAR(rects[0].toRectF().x(), 2 * kInkedWords[0].first, 2);
    EXPECT_NEAR(rects[0].toRectF().width(), 2 * (kInkedWords[0].second - kInkedWords[0].first), 2);
    EXPECT_NEAR(rects[0].toRectF().y(), 800 * (1 - 0.8 - 0.06), 0.5);
    auto* highlight = view_.rootObject()->findChild<QQuickItem*>(QStringLiteral("ocrHighlight"));
    ASSERT_TRUE(highlight);
    ASSERT_TRUE(eventually([&] { return !highlight->property("blinking").toBool(); }, kDaemonWait))
        << "the outlined words still blink";
    ASSERT_TRUE(recall_testing::settles(view_));
    screenshot(view_, QStringLiteral("recall-search"));

    // The track behind the filmstrip followed none of the hits; dismissed, it shows the runs
    // around the playhead the search left.
    control_->dismissSearch();
    EXPECT_TRUE(controller_->visibility().timelineTrack);
    auto* track = controller_->navigation()->trackModel();
    EXPECT_EQ(track->runRows()->rows(), track->visibleRuns());
    EXPECT_FALSE(track->runRows()->rows().isEmpty());
}

// Leaving live for a search hit, the first still drawn is the hit's, shown at once: not the
// newest moment's on the way, nor, once a still was shown before the screen went live, that one
// fading out under the hit's.
TEST_F(RecallViewDaemonTest, LeavingLiveForAHitDrawsTheHitsStillFirst) {
    // A hit's still that is the first shown is installed at once.
    std::vector<std::pair<bool, bool>> drawn;
    ASSERT_NO_FATAL_FAILURE(recordDrawnFrames(drawn));
    control_->setSearchQuery(QStringLiteral("release"));
    ASSERT_TRUE(QCoro::waitFor(control_->search()).has_value());
    for (const int index : {3, 6}) {
        SCOPED_TRACE(index);
        ASSERT_TRUE(controller_->isLive());
        drawn.clear();
        controller_->selectSearchIndex(index);
        const auto hit = controller_->shownMoment();
        ASSERT_TRUE(hit && hit->id == control_->searchSession()->frames[index].momentId);
        ASSERT_TRUE(settledOn(*hit));
        ASSERT_TRUE(eventually([&] { return !drawn.empty() && drawn.back().first; }, kDaemonWait));
        EXPECT_TRUE(std::none_of(drawn.begin(), drawn.end(), [](const auto& frame) { return frame.second; }))
            << "the hit's still faded in over another still";
        controller_->setIsLive(true);
    }
}

// A hit on a moment recorded after the screen's listing, a light still after a dark one: while the
// store reads the moment (the daemon held still meanwhile), the still's place shows the activity
// indicator and no other still, the time over the playhead is the hit's, and the hit's still comes
// in as a first still, not over another. A moment opened without its time shows no time meanwhile.
TEST_F(RecallViewDaemonTest, AHitNotYetListedShowsNoOtherStillWhileItsMomentIsRead) {
    std::string recorded;
    std::int64_t recordedAt = 0;
    {
        const auto vault = test_support::open_keyring_vault(dataDir());
        auto session = vault->moments().create_session(common::now_ms() - 100);
        ASSERT_TRUE(session) << session.error().text();
        const auto light = test_support::make_jpeg(640, 400, [](int, int) { return test_support::Rgb{236, 236, 228}; });
        const std::int64_t at = common::now_ms();
        auto moment = vault->moments().insert(session->id, at, "image/jpeg", light);
        ASSERT_TRUE(moment) << moment.error().text();
        ASSERT_TRUE(vault->search_index().insert_text_evidence({.session_id = session->id,
                                                                .moment_id = moment->id,
                                                                .source = "ocr",
                                                                .text = "release notes later",
                                                                .started_at_ms = at,
                                                                .model_version = "test"}));
        recorded = moment->id;
        recordedAt = at;
    }
    control_->setSearchQuery(QStringLiteral("release"));
    ASSERT_TRUE(QCoro::waitFor(control_->search()).has_value());
    ASSERT_EQ(control_->searchSession()->frames[0].momentId, recorded);
    controller_->selectSearchIndex(6);
    const auto dark = controller_->shownMoment();
    ASSERT_TRUE(dark && settledOn(*dark));

    auto* progress = view_.rootObject()->findChild<QQuickItem*>(QStringLiteral("stillProgress"));
    auto* identity = view_.rootObject()->findChild<QQuickItem*>(QStringLiteral("appIdentity"));
    auto* playheadTime = view_.rootObject()->findChild<QQuickItem*>(QStringLiteral("playheadTime"));
    ASSERT_TRUE(progress && identity && playheadTime);
    std::vector<std::pair<bool, bool>> drawn;
    ASSERT_NO_FATAL_FAILURE(recordDrawnFrames(drawn));
    daemon_->signal(SIGSTOP);
    controller_->selectSearchIndex(0);
    EXPECT_TRUE(controller_->awaitsMoment());
    EXPECT_FALSE(controller_->shownMoment()) << "the dark still's moment stands in for the hit";
    EXPECT_EQ(controller_->selectedDate().toMSecsSinceEpoch(), recordedAt) << "the time shown is not the hit's";
    EXPECT_TRUE(playheadTime->isVisible());
    const bool drew = eventually([&] { return drawn.size() >= 3; });
    screenshot(view_, QStringLiteral("recall-awaiting-hit"));
    const bool showedProgress = progress->isVisible();
    const bool namedAnApplication = identity->isVisible();
    daemon_->signal(SIGCONT);
    ASSERT_TRUE(drew);
    EXPECT_TRUE(std::none_of(drawn.begin(), drawn.end(), [](const auto& frame) { return frame.first; }))
        << "another still showed while the hit's moment was read";
    EXPECT_TRUE(showedProgress);
    EXPECT_FALSE(namedAnApplication) << "the header named an application for a moment not read yet";

    drawn.clear();
    ASSERT_TRUE(eventually([&] { return controller_->shownMoment() && controller_->shownMoment()->id == recorded; },
                           kDaemonWait));
    ASSERT_TRUE(settledOn(*controller_->shownMoment()));
    ASSERT_TRUE(eventually([&] { return !drawn.empty() && drawn.back().first; }, kDaemonWait));
    EXPECT_TRUE(std::none_of(drawn.begin(), drawn.end(), [](const auto& frame) { return frame.second; }))
        << "the hit's still faded in over another still";
    EXPECT_FALSE(progress->isVisible());
    EXPECT_TRUE(identity->isVisible());
    screenshot(view_, QStringLiteral("recall-unlisted-hit-light"));

    daemon_->signal(SIGSTOP);
    auto opening = store_->openMoment(QStringLiteral("no-such-moment"));
    EXPECT_TRUE(controller_->awaitsMoment());
    EXPECT_FALSE(playheadTime->isVisible()) << "another moment's time shows for one whose time is not known";
    daemon_->signal(SIGCONT);
    QCoro::waitFor(std::move(opening));
    EXPECT_TRUE(playheadTime->isVisible());
    EXPECT_EQ(controller_->selectedDate().toMSecsSinceEpoch(), recordedAt);
}

// A scrub while a moment is read shows the moments it passes and their times, as any scrub does,
// and the one it ends on is shown in place of the awaited one.
TEST_F(RecallViewDaemonTest, AScrubWhileAMomentIsReadShowsTheMomentsItPasses) {
    auto* playheadTime = view_.rootObject()->findChild<QQuickItem*>(QStringLiteral("playheadTime"));
    ASSERT_TRUE(playheadTime);
    daemon_->signal(SIGSTOP);
    auto opening = store_->openMoment(QStringLiteral("no-such-moment"));
    EXPECT_TRUE(controller_->awaitsMoment());
    controller_->navigation()->scroll(1, false, false);
    controller_->navigation()->scroll(1, false, false);
    EXPECT_TRUE(controller_->navigation()->isScrubbing());
    const auto passed = controller_->shownMoment();
    EXPECT_TRUE(passed) << "the scrub passes over no moment";
    EXPECT_TRUE(playheadTime->isVisible());
    controller_->navigation()->scroll(0, false, true);
    EXPECT_FALSE(controller_->awaitsMoment());
    if (passed) {
        EXPECT_EQ(controller_->shownMoment()->id, passed->id);
    }
    daemon_->signal(SIGCONT);
    QCoro::waitFor(std::move(opening));
}

// The pointer dragged over the screen while a search is open: every 146 points select one frame
// (right is older), measured from where the drag began, clamped at the ends, committed once at
// the release.
TEST_F(RecallViewDaemonTest, DraggingInSearchWalksTheFramesFromWhereTheDragBegan) {
    control_->setSearchQuery(QStringLiteral("release"));
    QCoro::waitFor(control_->search());
    ASSERT_TRUE(control_->searchSession());
    controller_->selectSearchIndex(1);
    const auto selected = [&] { return control_->searchSession()->selectedIndex; };

    const QPoint start(640, 400);
    QPoint at = start;
    const auto dragTo = [&](int dx) {
        const int step = start.x() + dx > at.x() ? 10 : -10;
        while (at.x() != start.x() + dx) {
            at.rx() += std::abs(start.x() + dx - at.x()) < 10 ? start.x() + dx - at.x() : step;
            QTest::mouseMove(&view_, at);
        }
    };
    QTest::mousePress(&view_, Qt::LeftButton, {}, start);
    struct Case {
        int dx;
        int index;
    };
    for (const auto [dx, index] :
         {Case{60, 1}, Case{160, 2}, Case{300, 3}, Case{160, 2}, Case{-80, 0}, Case{-300, 0}}) {
        SCOPED_TRACE(dx);
        dragTo(dx);
        EXPECT_TRUE(controller_->navigation()->isScrubbing());
        EXPECT_EQ(selected(), index);
    }
    dragTo(300);
    QTest::mouseRelease(&view_, Qt::LeftButton, {}, at);
    EXPECT_FALSE(controller_->navigation()->isScrubbing());
    EXPECT_EQ(selected(), 3);
    EXPECT_EQ(store_->selectedMoment()->id, control_->searchSession()->frames[3].momentId);
}

TEST_F(RecallViewDaemonTest, SpacePlaysTheMomentsAudioIntoTheSoundServer) {
    controller_->navigation()->moveLeft();
    ASSERT_TRUE(eventually([&] { return !controller_->caption().text.isEmpty(); }, kDaemonWait));

    QProcess monitor;
    monitor.start(QStringLiteral("parec"), {QStringLiteral("--device=vantorel_system.monitor"), QStringLiteral("--raw"),
                                            QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                                            QStringLiteral("--rate=44100"), QStringLiteral("--latency-msec=50")});
    ASSERT_TRUE(monitor.waitForStarted());

    ASSERT_TRUE(controller_->space()) << "a moment with a transcript and audio takes Space";
    ASSERT_TRUE(eventually([&] { return audio_->isPlaying(); }, kDaemonWait)) << "the segment is fetched and decoded";
    EXPECT_EQ(audio_->playingArtifactID(), controller_->shownMoment()->audio_artifact_id);
    EXPECT_TRUE(controller_->caption().isPlaying);
    EXPECT_EQ(controller_->caption().help, "Pause audio");
    // The newest moment was captured 23 s after its segment began.
    EXPECT_NEAR(ArtifactAudioPlayer::offset(*controller_->shownMoment()), (kMoments - 1) * 2.0 + 1.0, 0.01);

    QByteArray heard;
    const auto loudSamples = [&] {
        heard += monitor.readAllStandardOutput();
        const auto* samples = reinterpret_cast<const std::int16_t*>(heard.constData());
        int loud = 0;
        for (qsizetype i = 0; i < heard.size() / 2; ++i) loud += std::abs(samples[i]) > 1000 ? 1 : 0;
        return loud;
    };
    EXPECT_TRUE(eventually([&] { return loudSamples() > 1000; }, kDaemonWait)) << "the sink received the tone";
    monitor.terminate();
    monitor.waitForFinished();

    ASSERT_TRUE(controller_->space());
    EXPECT_FALSE(audio_->isPlaying()) << "Space near the moment's place pauses";
}

}  // namespace
}  // namespace vantorel::recall
