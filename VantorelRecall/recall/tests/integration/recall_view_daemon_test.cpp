// The recall screen over what the real vantoreld serves: a session of twelve moments with JPEG
// stills, screen text with its line boxes and an audio segment with a transcript. The screen is
// shown in a window of the test session; with VANTOREL_SCREENSHOT_DIR set, it is saved there.
#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>
#include <QtGui/QRegion>
#include <QtGui/QAccessible>
#include <QtQml/QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickView>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <gtest/gtest.h>

#include "support/private_recording_pause.hpp"
#include "vantorel/overlay/recall_image_repository.hpp"
#include "vantorel/overlay/recall_store.hpp"
#include "vantorel/overlay/vantorel_control_model.hpp"
#include "vantorel/recall/artifact_audio_player.hpp"
#include "vantorel/recall/recall_view_controller.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/timeline/recall_image_caches.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/jpeg_fixture.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/tone_fixture.hpp"
#include "vantorel/test_support/vault_fixture.hpp"
#include "vantorel/recall_testing/contrast_ratio.hpp"
#include "vantorel/recall_testing/eventually.hpp"

Q_IMPORT_QML_PLUGIN(Vantorel_RecallPlugin)

namespace vantorel::recall {
namespace {

namespace fs = std::filesystem;
using recall_client::UnixSocketDaemonClient;

constexpr int kMoments = 12;
// The still's columns where its first line of text, "release notes" and the moment's number,
// is inked.
constexpr std::array<std::pair<int, int>, 3> kInkedWords{{{64, 150}, {162, 220}, {232, 256}}};

std::int64_t wallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

using recall_testing::eventually;
// What the daemon reads and decodes for the view may take a while on a loaded machine.
constexpr std::chrono::milliseconds kDaemonWait = std::chrono::seconds(15);

struct ScreenModels {
    QObject* store;
    QObject* controlModel;
    QObject* repository;
    QObject* audioPlayer;
};

void screenshot(QQuickView& view, const QString& name) {
    if (const char* shots = std::getenv("VANTOREL_SCREENSHOT_DIR")) {
        view.grabWindow().save(QDir(QString::fromUtf8(shots)).filePath(name + QStringLiteral(".png")));
    }
}

// The recall screen over the models, 1280x800 in a window of the test session; its controller,
// or none when the screen did not load.
RecallViewController* showRecallView(QQuickView& view, QStringList& warnings, const ScreenModels& models) {
    QObject::connect(view.engine(), &QQmlEngine::warnings, [&warnings](const QList<QQmlError>& list) {
        for (const auto& error : list) warnings << error.toString();
    });
    view.setInitialProperties({{"store", QVariant::fromValue(models.store)},
                               {"controlModel", QVariant::fromValue(models.controlModel)},
                               {"repository", QVariant::fromValue(models.repository)},
                               {"audioPlayer", QVariant::fromValue(models.audioPlayer)},
                               {"opensSettings", true}});
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Vantorel/Recall/RecallView.qml")));
    if (!view.rootObject()) return nullptr;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1280, 800);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) return nullptr;
    return view.rootObject()->property("controller").value<RecallViewController*>();
}

class RecallViewDaemonTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", (root_.path() / "config").c_str(), 1);
        const auto vault = test_support::open_keyring_vault(dataDir());
        const std::int64_t start = wallClockMs() - 60'000;
        auto session = vault->moments().create_session(start - 1'000);
        ASSERT_TRUE(session) << session.error().text();
        for (int i = 0; i < kMoments; ++i) {
            const std::int64_t at = start + i * 2'000;
            // The first line's three words are inked, on a flat ground, where kInkedWords says.
            const auto still = test_support::make_jpeg(640, 400, [i](int x, int y) {
                const test_support::Rgb ground{std::uint8_t(20 * i), std::uint8_t(x % 256), 90};
                if (y < 56 || y >= 80 || x < 64 || x >= 256) return ground;
                const bool inked =
                    std::ranges::any_of(kInkedWords, [x](auto word) { return x >= word.first && x < word.second; });
                return inked && y >= 60 && y < 76 ? test_support::Rgb{0, 0, 0} : test_support::Rgb{200, 200, 200};
            });
            auto moment = vault->moments().insert(session->id, at, "image/jpeg", still);
            ASSERT_TRUE(moment) << moment.error().text();
            const std::string line = "release notes " + std::to_string(i);
            ASSERT_TRUE(vault->search_index().insert_text_evidence(
                {.session_id = session->id,
                 .moment_id = moment->id,
                 .source = "ocr",
                 .text = line + "\nunrelated line",
                 .started_at_ms = at,
                 .model_version = "test",
                 .layout_json =
                     R"([{"text":")" + line +
                     R"(","confidence":0.9,"x":0.1,"y":0.8,"width":0.3,"height":0.06},)"
                     R"({"text":"unrelated line","confidence":0.9,"x":0.1,"y":0.5,"width":0.3,"height":0.06}])"}));
            ids_.push_back(moment->id);
        }
        auto segment =
            vault->audio_queue().insert_segment(session->id, store::AudioTrack::System, start - 1'000, start + 39'000,
                                                "audio/mp4", test_support::tone_segment(root_.path(), 40));
        ASSERT_TRUE(segment) << segment.error().text();
        ASSERT_TRUE(vault->audio_queue().complete(*segment, "we went through the release notes", "test", start));
        ASSERT_TRUE(vault->moments().end_session(session->id, start + kMoments * 2'000));

        daemon_.emplace(socketPath(), dataDir());
        ASSERT_TRUE(daemon_->wait_until_listening()) << daemon_->error_output();
        client_ = std::make_shared<UnixSocketDaemonClient>(socketPath().string());
        store_ = std::make_unique<overlay::RecallStore>(client_);
        control_ = std::make_unique<overlay::VantorelControlModel>(client_, userPause_.pause);
        repository_ = std::make_unique<overlay::RecallImageRepository>(client_);
        audio_ = std::make_unique<ArtifactAudioPlayer>(*repository_);
        QCoro::waitFor(store_->loadTimeline(false));
        ASSERT_EQ(store_->moments().size(), std::size_t(kMoments)) << store_->message().toStdString();

        controller_ = showRecallView(view_, warnings_, {store_.get(), control_.get(), repository_.get(), audio_.get()});
        ASSERT_NE(controller_, nullptr) << warnings_.join('\n').toStdString();
    }

    void TearDown() override {
        audio_->stop();
        EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join('\n').toStdString();
    }

    // From now on, per frame drawn: whether a still slot shows a picture, and whether one is
    // part-way through a fade.
    void recordDrawnFrames(std::vector<std::pair<bool, bool>>& drawn) {
        auto* slotA = view_.rootObject()->findChild<QQuickItem*>(QStringLiteral("recall-slot-a"));
        auto* slotB = view_.rootObject()->findChild<QQuickItem*>(QStringLiteral("recall-slot-b"));
        ASSERT_TRUE(slotA && slotB);
        QObject::connect(&view_, &QQuickWindow::frameSwapped, &view_, [&drawn, slotA, slotB] {
            bool shows = false;
            bool fading = false;
            for (auto* slot : {slotA, slotB}) {
                shows = shows || (slot->property("showsFrame").toBool() && slot->opacity() > 0);
                fading = fading || (slot->opacity() > 0 && slot->opacity() < 1);
            }
            drawn.emplace_back(shows, fading);
        });
    }

    bool settledOn(const recall_client::RecallMoment& moment) {
        return eventually(
            [&] { return controller_->settledStillID() == QString::fromStdString(moment.displayCacheKey()); },
            kDaemonWait);
    }

    fs::path socketPath() const { return root_.path() / "run" / "vantorel.sock"; }
    fs::path dataDir() const { return root_.path() / "data"; }

    test_support::PrivateKeyringAccount keyring_;
    test_support::TempDir root_;
    std::optional<test_support::DaemonProcess> daemon_;
    std::shared_ptr<UnixSocketDaemonClient> client_;
    std::unique_ptr<overlay::RecallStore> store_;
    overlay_testing::PrivateRecordingPause userPause_;
    std::unique_ptr<overlay::VantorelControlModel> control_;
    std::unique_ptr<overlay::RecallImageRepository> repository_;
    std::unique_ptr<ArtifactAudioPlayer> audio_;
    QQuickView view_;
    QStringList warnings_;
    RecallViewController* controller_ = nullptr;
    std::vector<std::string> ids_;
};

TEST_F(RecallViewDaemonTest, StepsBackFromLiveToTheNewestStillWithItsTextAndDetails) {
    EXPECT_TRUE(controller_->visibility().content);
    EXPECT_FALSE(controller_->visibility().still) << "live shows no still";
    // Live prefetches the newest still, so stepping back finds it decoded and it settles at once.
    ASSERT_TRUE(eventually(
        [&] {
            return timeline::RecallDecodedImageCache::shared().cached(controller_->displayedArtifactID()) != nullptr;
        },
        kDaemonWait));

    controller_->moveLeft();
    EXPECT_FALSE(controller_->isLive());
    ASSERT_EQ(controller_->shownMoment()->id, ids_.back());
    ASSERT_TRUE(settledOn(*controller_->shownMoment()));
    ASSERT_TRUE(eventually([&] { return !controller_->caption().text.isEmpty(); }, kDaemonWait))
        << "the transcript is read for the shown moment";
    EXPECT_EQ(controller_->caption().text, "we went through the release notes");
    EXPECT_TRUE(controller_->caption().canPlay);

    controller_->moveLeft();
    controller_->moveLeft();
    EXPECT_EQ(controller_->shownMoment()->id, ids_[kMoments - 3]);
    EXPECT_EQ(controller_->movementDirection(), -1);
    ASSERT_TRUE(settledOn(*controller_->shownMoment()));

    auto* menu = view_.rootObject()->findChild<QQuickItem*>(QStringLiteral("detailsMenu"));
    ASSERT_NE(menu, nullptr);
    controller_->toggleDetails();
    ASSERT_TRUE(eventually([&] { return menu->isVisible() && menu->opacity() == 1; }, std::chrono::seconds(2)));
    ASSERT_TRUE(eventually([&] { return controller_->details().ocrSubtitle.startsWith("release"); }, kDaemonWait));
    EXPECT_EQ(controller_->details().ocrSubtitle, QStringLiteral("release notes %1\nunrelated line").arg(kMoments - 3));
    controller_->setDetailsPage(RecallViewController::OcrPage);
    EXPECT_EQ(controller_->details().title, "ON SCREEN");
    EXPECT_TRUE(controller_->details().hasContent);
    screenshot(view_, QStringLiteral("recall-details"));
    controller_->moveRight();
    EXPECT_EQ(controller_->detailsPage(), RecallViewController::RootPage) << "another moment opens on the root list";

    // Closed, the panel slides out to the right as it fades, then goes.
    controller_->toggleDetails();
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(eventually([&] { return !menu->isVisible(); }, std::chrono::seconds(2)));
}

TEST_F(RecallViewDaemonTest, ScrubsAndOpensSearchHitsWithTheMatchingLinesOutlined) {
    // A wheel scrub shows the transient playhead and commits it once, at its end.
    controller_->moveLeft();
    const qint64 before = store_->playheadMs();
    controller_->scroll(1, false, false);
    controller_->scroll(1, false, false);
    EXPECT_TRUE(controller_->isScrubbing());
    EXPECT_EQ(store_->playheadMs(), before);
    EXPECT_EQ(controller_->shownMoment()->id, ids_[kMoments - 3]);
    controller_->scroll(0, false, true);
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
    controller_->scroll(46, true, false);
    controller_->scroll(46, true, false);
    controller_->scroll(0, true, true);
    EXPECT_EQ(control_->searchSession()->selectedIndex, 6);
    const auto shown = controller_->shownMoment();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->id, control_->searchSession()->frames[6].momentId);
    ASSERT_TRUE(settledOn(*shown));
    ASSERT_TRUE(eventually([&] { return !controller_->highlightRegionValues().empty(); }, kDaemonWait));
    ASSERT_EQ(controller_->highlightRegionValues().size(), 1u) << "only the word, in the line that has it";
    EXPECT_EQ(controller_->highlightRegionValues().front().text, "release");
    EXPECT_TRUE(controller_->visibility().ocrHighlight);
    const auto rects = controller_->highlightRects(1280, 800);
    ASSERT_EQ(rects.size(), 1);
    // 640x400 fitted into 1280x800 fills it: the line's box at x 0.1, 0.8 from the bottom, 0.3
    // wide, and "release" where the still inks it (not its 7 of the line's 15 characters).
    EXPECT_NEAR(rects[0].toRectF().x(), 2 * kInkedWords[0].first, 2);
    EXPECT_NEAR(rects[0].toRectF().width(), 2 * (kInkedWords[0].second - kInkedWords[0].first), 2);
    EXPECT_NEAR(rects[0].toRectF().y(), 800 * (1 - 0.8 - 0.06), 0.5);
    QTest::qWait(1700);  // the blink
    screenshot(view_, QStringLiteral("recall-search"));

    // The track behind the filmstrip followed none of the hits; dismissed, it shows the runs
    // around the playhead the search left.
    control_->dismissSearch();
    EXPECT_TRUE(controller_->visibility().timelineTrack);
    auto* track = controller_->trackModel();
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

// What Qt Quick's software renderer, the one drawing where there is no graphics device, repaints
// a frame: the region each of its frames redraws, as its renderer logs it.
class RepaintedRegions {
public:
    RepaintedRegions() {
        current_ = this;
        previous_ = qInstallMessageHandler(&RepaintedRegions::handle);
        QLoggingCategory::setFilterRules(QStringLiteral("qt.scenegraph.softwarecontext.renderer.debug=true"));
    }
    ~RepaintedRegions() {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous_);
        current_ = nullptr;
    }
    RepaintedRegions(const RepaintedRegions&) = delete;
    RepaintedRegions& operator=(const RepaintedRegions&) = delete;
    // The regions of the frames drawn since the last call, the empty ones left out.
    std::vector<QRegion> take() { return std::exchange(regions_, {}); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (!current_ || !context.category || std::strcmp(context.category, "qt.scenegraph.softwarecontext.renderer")) {
            if (current_ && current_->previous_) current_->previous_(type, context, message);
            return;
        }
        if (!message.startsWith(QStringLiteral("render "))) return;
        // "render QRegion(x,y wxh)" or "render QRegion(size=n, bounds=(...) - [(x,y wxh), ...])".
        static const QRegularExpression box(QStringLiteral(R"((-?\d+),(-?\d+) (\d+)x(\d+))"));
        const qsizetype rects = message.indexOf(QStringLiteral("- ["));
        QRegion region;
        for (auto match = box.globalMatch(message, rects < 0 ? 0 : rects); match.hasNext();) {
            const auto found = match.next();
            region |= QRect(found.captured(1).toInt(), found.captured(2).toInt(), found.captured(3).toInt(),
                            found.captured(4).toInt());
        }
        if (!region.isEmpty()) current_->regions_.push_back(region);
    }

    static inline RepaintedRegions* current_ = nullptr;
    QtMessageHandler previous_ = nullptr;
    std::vector<QRegion> regions_;
};

// Drawn by the software renderer from the window's first frame: chosen before the view is made.
struct SoftwareRendering {
    SoftwareRendering() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }
};

class RecallViewRepaintTest : private SoftwareRendering, public RecallViewDaemonTest {};

// The outlined words blink three times over a settled hit: each frame of the blink repaints the
// boxes alone, not the still under them nor the rest of the window.
TEST_F(RecallViewRepaintTest, ABlinkRepaintsOnlyTheOutlinedWords) {
    auto* overlay = view_.rootObject()->findChild<QQuickItem*>(QStringLiteral("ocrHighlight"));
    ASSERT_TRUE(overlay);
    QCoro::waitFor(control_->refreshStatus());  // the recording's status as the screen shows it from now on
    control_->setSearchQuery(QStringLiteral("release"));
    ASSERT_TRUE(QCoro::waitFor(control_->search()).has_value());
    controller_->selectSearchIndex(2);
    const auto hit = controller_->shownMoment();
    ASSERT_TRUE(hit && settledOn(*hit));
    ASSERT_TRUE(eventually([&] { return !controller_->highlightRegionValues().empty(); }, kDaemonWait));
    // The still's own fade and the screen's first frames over it are over before the blink is
    // watched: it starts again for the same boxes.
    const auto resting = [&] {
        return !overlay->property("blinking").toBool() && std::abs(overlay->opacity() - 0.9) < 1e-6;
    };
    ASSERT_TRUE(eventually(resting, kDaemonWait));
    QTest::qWait(300);
    RepaintedRegions repainted;
    QMetaObject::invokeMethod(overlay, "pulse");
    ASSERT_TRUE(eventually([&] { return overlay->opacity() < 0.5; }, std::chrono::seconds(2)));
    ASSERT_TRUE(eventually(resting, std::chrono::seconds(5)));
    const auto regions = repainted.take();
    QRegion boxes;
    for (const QVariant& rect : controller_->highlightRects(view_.width(), view_.height())) {
        // The dark ring round the border, with its antialiased edge, reaches a few pixels past
        // the box.
        boxes |= rect.toRectF().toAlignedRect().adjusted(-4, -4, 4, 4);
    }
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_GT(regions.size(), 20u) << "the blink is drawn frame by frame";
    std::size_t beyond = 0;
    QRegion widest;
    for (const QRegion& region : regions) {
        if (!(region - boxes).isEmpty()) {
            ++beyond;
            widest |= region;
        }
    }
    EXPECT_EQ(beyond, 0u) << "of " << regions.size() << " frames; together they repainted "
                          << widest.boundingRect().width() << "x" << widest.boundingRect().height() << " at "
                          << widest.boundingRect().x() << "," << widest.boundingRect().y();

    // The screen's refreshes while it rests (the recording's status every few seconds) leave the
    // same boxes standing and draw nothing.
    const auto boxItems = [&] {
        std::vector<QPointer<QQuickItem>> items;
        for (auto* item : overlay->childItems()) {
            if (item->objectName() == QStringLiteral("ocrHighlightBox")) items.emplace_back(item);
        }
        return items;
    };
    // What the blink's frames set going is done first: a loaded machine draws them late.
    QCoro::waitFor(control_->refreshStatus());
    QCoro::waitFor(store_->refreshTimeline(false));
    QTest::qWait(200);
    (void)repainted.take();
    const auto before = boxItems();
    ASSERT_FALSE(before.empty());
    QSignalSpy refreshed(controller_, &RecallViewController::screenChanged);
    for (int i = 0; i < 3; ++i) {
        QCoro::waitFor(control_->refreshStatus());
        QCoro::waitFor(store_->refreshTimeline(false));
    }
    QTest::qWait(200);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_GT(refreshed.count(), 0);
    EXPECT_EQ(boxItems(), before) << "the boxes were made anew";
    for (const QRegion& region : repainted.take()) {
        ADD_FAILURE() << "a refresh with nothing new repainted " << region.boundingRect().width() << "x"
                      << region.boundingRect().height() << " at " << region.boundingRect().x() << ","
                      << region.boundingRect().y();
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
        auto session = vault->moments().create_session(wallClockMs() - 100);
        ASSERT_TRUE(session) << session.error().text();
        const auto light = test_support::make_jpeg(640, 400, [](int, int) { return test_support::Rgb{236, 236, 228}; });
        const std::int64_t at = wallClockMs();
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
    controller_->scroll(1, false, false);
    controller_->scroll(1, false, false);
    EXPECT_TRUE(controller_->isScrubbing());
    const auto passed = controller_->shownMoment();
    EXPECT_TRUE(passed) << "the scrub passes over no moment";
    EXPECT_TRUE(playheadTime->isVisible());
    controller_->scroll(0, false, true);
    EXPECT_FALSE(controller_->awaitsMoment());
    if (passed) EXPECT_EQ(controller_->shownMoment()->id, passed->id);
    daemon_->signal(SIGCONT);
    QCoro::waitFor(std::move(opening));
}

// Eight days of half-hour cards: the summaries card keeps to what the screen's other rows leave
// it, so the timeline and its hint line stay on the screen at any size from 1280x720 up.
TEST_F(RecallViewDaemonTest, ALongSummaryHistoryKeepsWithinTheSpaceTheScreenLeavesIt) {
    std::vector<recall_client::DaySummary> days;
    const std::int64_t day = 86'400'000;
    const std::int64_t today = wallClockMs() / day * day;
    for (int d = 0; d < 8; ++d) {
        recall_client::DaySummary summary{
            .day = "day " + std::to_string(d), .dayStartMs = today - d * day, .dayEndMs = today - d * day + day};
        for (int slot = 0; slot < 48; ++slot) {
            recall_client::DaySlotSummary card;
            card.slotStartMs = summary.dayStartMs + slot * 1'800'000;
            card.slotEndMs = card.slotStartMs + 1'800'000;
            card.state = "ready";
            card.title = "Reviewed the release notes " + std::to_string(slot);
            card.description = "Went through the open items of the release with the team.";
            summary.slots.push_back(std::move(card));
        }
        days.push_back(std::move(summary));
    }
    controller_->daySummaryPanel()->setSummaries(days);
    controller_->moveLeft();
    auto* root = view_.rootObject();
    auto* panel = root->findChild<QQuickItem*>(QStringLiteral("daySummaryHost"));
    auto* track = root->findChild<QQuickItem*>(QStringLiteral("timelineTrack"));
    auto* header = root->findChild<QQuickItem*>(QStringLiteral("appIdentity"));
    ASSERT_TRUE(panel && track && header);
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080), QSize(1280, 1024)}) {
        SCOPED_TRACE(size.height());
        view_.resize(size);
        ASSERT_TRUE(eventually([&] { return root->height() == size.height() && panel->opacity() == 1; }, kDaemonWait));
        QTest::qWait(100);
        const QRectF card = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
        const QRectF strip = track->mapRectToScene(QRectF(0, 0, track->width(), track->height()));
        const QRectF top = header->mapRectToScene(QRectF(0, 0, header->width(), header->height()));
        EXPECT_GT(card.height(), 200) << "the card still shows the history";
        EXPECT_LE(card.height(), 520);
        EXPECT_GE(card.top(), top.bottom() + 100 - 1) << "the spacer under the header keeps its 100 points";
        EXPECT_LE(strip.bottom(), size.height()) << "the timeline is pushed off the screen";
        EXPECT_LE(card.bottom(), strip.top());
    }
    screenshot(view_, QStringLiteral("recall-summaries-1280x1024"));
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
        EXPECT_TRUE(controller_->isScrubbing());
        EXPECT_EQ(selected(), index);
    }
    dragTo(300);
    QTest::mouseRelease(&view_, Qt::LeftButton, {}, at);
    EXPECT_FALSE(controller_->isScrubbing());
    EXPECT_EQ(selected(), 3);
    EXPECT_EQ(store_->selectedMoment()->id, control_->searchSession()->frames[3].momentId);
}

TEST_F(RecallViewDaemonTest, SpacePlaysTheMomentsAudioIntoTheSoundServer) {
    controller_->moveLeft();
    ASSERT_TRUE(eventually([&] { return !controller_->caption().text.isEmpty(); }, kDaemonWait));

    QProcess monitor;
    monitor.start(QStringLiteral("parec"), {QStringLiteral("--device=vantorel_system.monitor"), QStringLiteral("--raw"),
                                            QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                                            QStringLiteral("--rate=44100"), QStringLiteral("--latency-msec=50")});
    ASSERT_TRUE(monitor.waitForStarted());

    ASSERT_TRUE(controller_->space()) << "a moment with a transcript and audio takes Space";
    ASSERT_TRUE(eventually([&] { return audio_->isPlaying(); }, kDaemonWait)) << "the segment is fetched and decoded";
    EXPECT_EQ(audio_->playingArtifactID(), controller_->shownMoment()->audioArtifactId);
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

// The screen stays open while the daemon packs the stills it loaded into AV1 segments (their
// JPEGs removed): every moment still shows its own picture, from its segment.
class RecallViewPackingTest : public ::testing::Test {
protected:
    static constexpr int kStills = 30;

    // Moment i is a flat grey of its own level, so the screen shows whose still it holds.
    static int level(int i) { return 40 + 6 * i; }

    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", (root_.path() / "config").c_str(), 1);
        const auto vault = test_support::open_keyring_vault(dataDir());
        const std::int64_t start = wallClockMs() - 3 * 3'600'000;
        auto session = vault->moments().create_session(start - 1'000);
        ASSERT_TRUE(session) << session.error().text();
        for (int i = 0; i < kStills; ++i) {
            const auto grey = std::uint8_t(level(i));
            auto moment = vault->moments().insert(session->id, start + i * 2'000, "image/jpeg",
                                                  test_support::solid_jpeg(320, 200, {grey, grey, grey}));
            ASSERT_TRUE(moment) << moment.error().text();
            ids_.push_back(moment->id);
        }
        ASSERT_TRUE(vault->moments().end_session(session->id, start + kStills * 2'000));
    }

    void startDaemon(std::map<std::string, std::string> environment) {
        daemon_.reset();
        daemon_.emplace(socketPath(), dataDir(), test_support::DaemonProcess::Options{.environment = environment});
        ASSERT_TRUE(daemon_->wait_until_listening()) << daemon_->error_output();
    }

    // Every still has moved into a ready segment and its JPEG is gone.
    bool allPacked() {
        auto moments = UnixSocketDaemonClient(socketPath().string()).timeline();
        return moments && !moments->empty() && std::all_of(moments->begin(), moments->end(), [](const auto& moment) {
                   return moment.gop && !moment.imageArtifactId;
               });
    }

    // The grey level the screen shows in its middle, away from the chrome.
    int shownLevel() {
        const QImage shot = view_.grabWindow();
        return qGray(shot.pixel(shot.width() / 2, shot.height() / 3));
    }

    fs::path socketPath() const { return root_.path() / "run" / "vantorel.sock"; }
    fs::path dataDir() const { return root_.path() / "data"; }

    test_support::PrivateKeyringAccount keyring_;
    test_support::TempDir root_;
    std::optional<test_support::DaemonProcess> daemon_;
    QQuickView view_;
    QStringList warnings_;
    std::vector<std::string> ids_;
};

TEST_F(RecallViewPackingTest, MomentsPackedAfterTheyWereLoadedShowTheirOwnStills) {
    // The first daemon does not pack within the test; the screen loads the moments with their JPEGs.
    startDaemon({{"VANTOREL_GOP_HOT_MIN_STILLS", "0"}, {"VANTOREL_GOP_TEST_DELAY_MS", "3600000"}});
    auto client = std::make_shared<UnixSocketDaemonClient>(socketPath().string());
    overlay::RecallStore store(client);
    overlay_testing::PrivateRecordingPause userPause;
    overlay::VantorelControlModel control(client, userPause.pause);
    overlay::RecallImageRepository repository(client);
    ArtifactAudioPlayer audio(repository);
    QCoro::waitFor(store.loadTimeline(false));
    ASSERT_EQ(store.moments().size(), std::size_t(kStills)) << store.message().toStdString();
    auto* controller = showRecallView(view_, warnings_, {&store, &control, &repository, &audio});
    ASSERT_NE(controller, nullptr) << warnings_.join('\n').toStdString();
    const auto settledOnShown = [&] {
        return eventually(
            [&] {
                const auto shown = controller->shownMoment();
                return shown && controller->settledStillID() == QString::fromStdString(shown->displayCacheKey());
            },
            kDaemonWait);
    };
    controller->moveLeft();
    ASSERT_TRUE(settledOnShown());
    ASSERT_FALSE(controller->shownMoment()->gop);
    EXPECT_TRUE(eventually([&] { return std::abs(shownLevel() - level(kStills - 1)) <= 6; }, std::chrono::seconds(2)));

    // The daemon packs while the screen is open on those moments.
    (void)daemon_->connect().call(R"({"type":"shutdown"})");
    (void)daemon_->wait_for_exit();
    startDaemon({{"VANTOREL_GOP_HOT_MIN_STILLS", "0"}, {"VANTOREL_GOP_TEST_DELAY_MS", "20"}});
    ASSERT_TRUE(eventually([&] { return allPacked(); }, std::chrono::seconds(400))) << daemon_->error_output();

    // Ten back leaves the stills decoded around the first moment shown; six more land on a moment
    // whose new place came with the moments read again around the first.
    for (const int steps : {10, 6}) {
        SCOPED_TRACE(steps);
        for (int i = 0; i < steps; ++i) controller->moveLeft();
        ASSERT_TRUE(settledOnShown()) << "the moment's still is never shown";
        const auto shown = controller->shownMoment();
        ASSERT_TRUE(shown->gop) << "the moment follows its still into its segment";
        const auto index = std::find(ids_.begin(), ids_.end(), shown->id) - ids_.begin();
        // The cross-fade's last frames may still be on their way to the screen.
        EXPECT_TRUE(
            eventually([&] { return std::abs(shownLevel() - level(int(index))) <= 6; }, std::chrono::seconds(2)))
            << "the screen shows another moment's still: " << shownLevel() << " for " << level(int(index));
        EXPECT_FALSE(controller->visibility().stillFailure);
    }
    screenshot(view_, QStringLiteral("recall-packed"));
}

// How many pixels of the item's area stand out from its fill by 4.5:1: the cores of its legible
// text.
int legiblePixels(const QImage& shot, QQuickItem& item) {
    return recall_testing::legiblePixels(
        shot, item.mapRectToScene(QRectF(0, 0, item.width(), item.height())).toAlignedRect());
}

struct StillBackdrop {
    const char* name;
    std::uint8_t level;
    int width;
    int height;
};

// Three moments with one flat still, their screen text and an audio segment that was recorded
// and never transcribed, as this build records them, on the screen over the real daemon.
class SolidStillScreen : public ::testing::Test {
protected:
    void open(std::uint8_t level, int width, int height) {
        ::setenv("XDG_CONFIG_HOME", (root_.path() / "config").c_str(), 1);
        {
            const auto vault = test_support::open_keyring_vault(dataDir());
            const std::int64_t start = wallClockMs() - 60'000;
            auto session = vault->moments().create_session(start - 1'000);
            ASSERT_TRUE(session);
            const auto still = test_support::solid_jpeg(640, 360, {level, level, level});
            for (int i = 0; i < 3; ++i) {
                auto moment = vault->moments().insert(session->id, start + i * 2'000, "image/jpeg", still);
                ASSERT_TRUE(moment);
                ASSERT_TRUE(vault->search_index().insert_text_evidence({.session_id = session->id,
                                                                        .moment_id = moment->id,
                                                                        .source = "ocr",
                                                                        .text = "release notes",
                                                                        .started_at_ms = start + i * 2'000,
                                                                        .model_version = "test"}));
            }
            ASSERT_TRUE(vault->audio_queue().insert_segment(session->id, store::AudioTrack::System, start - 1'000,
                                                            start + 9'000, "audio/mp4",
                                                            test_support::tone_segment(root_.path(), 10)));
        }
        daemon_.emplace(socketPath(), dataDir());
        ASSERT_TRUE(daemon_->wait_until_listening()) << daemon_->error_output();
        auto client = std::make_shared<UnixSocketDaemonClient>(socketPath().string());
        store_.emplace(client);
        control_.emplace(client, userPause_.pause);
        repository_.emplace(client);
        audio_.emplace(*repository_);
        QCoro::waitFor(store_->loadTimeline(false));
        QCoro::waitFor(control_->refreshStatus());
        controller_ = showRecallView(view_, warnings_, {&*store_, &*control_, &*repository_, &*audio_});
        ASSERT_NE(controller_, nullptr) << warnings_.join('\n').toStdString();
        view_.resize(width, height);
        controller_->moveLeft();
        ASSERT_TRUE(eventually(
            [&] {
                const auto shown = controller_->shownMoment();
                return shown && controller_->settledStillID() == QString::fromStdString(shown->displayCacheKey());
            },
            kDaemonWait));
    }
    void TearDown() override {
        if (audio_) audio_->stop();
        EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join('\n').toStdString();
    }

    fs::path socketPath() const { return root_.path() / "run" / "vantorel.sock"; }
    fs::path dataDir() const { return root_.path() / "data"; }

    test_support::PrivateKeyringAccount keyring_;
    test_support::TempDir root_;
    std::optional<test_support::DaemonProcess> daemon_;
    std::optional<overlay::RecallStore> store_;
    overlay_testing::PrivateRecordingPause userPause_;
    std::optional<overlay::VantorelControlModel> control_;
    std::optional<overlay::RecallImageRepository> repository_;
    std::optional<ArtifactAudioPlayer> audio_;
    QQuickView view_;
    QStringList warnings_;
    RecallViewController* controller_ = nullptr;
};

// The "Heard" row of a moment whose sound was kept but not transcribed says so, and its audio
// plays all the same.
TEST_F(SolidStillScreen, AMomentHeardButNotTranscribedSaysSoAndPlays) {
    open(40, 1280, 720);
    ASSERT_TRUE(controller_->shownMoment()->audioArtifactId);
    controller_->toggleDetails();
    ASSERT_TRUE(eventually([&] { return controller_->details().ocrSubtitle == "release notes"; }, kDaemonWait));
    EXPECT_EQ(controller_->details().transcriptSubtitle, "Audio, not transcribed in this build");
    auto* button = view_.rootObject()->findChild<QQuickItem*>(QStringLiteral("detailsAudioButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(eventually([&] { return button->isVisible(); }, kDaemonWait)) << "no way to hear the moment";
    controller_->setDetailsPage(RecallViewController::TranscriptPage);
    EXPECT_EQ(controller_->details().displayText,
              "Speech is not transcribed in this build. Play the moment's audio to hear it.");
    controller_->toggleShownAudio();
    EXPECT_TRUE(eventually([&] { return audio_->isPlaying(); }, kDaemonWait)) << "the segment does not play";
}

// On a small screen at a large scale factor (1024x640 at 1.5 is 683x427 points) the summaries
// card holds its empty state's text, no control of the chrome row lies under the playhead's time
// and the timeline stays on the screen; on a common screen the zoom strip is there; at 512x320
// points the card still holds its header and a few lines of its history.
TEST_F(SolidStillScreen, ASmallScreenKeepsTheChromeApartAndTheSummariesCardWhole) {
    open(128, 683, 427);
    controller_->daySummaryPanel()->setSummaries({});
    auto* root = view_.rootObject();
    const auto item = [&](const char* name) {
        auto* found = root->findChild<QQuickItem*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    };
    const auto place = [](QQuickItem* shown) {
        return shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height()));
    };
    auto* card = item("daySummaryHost");
    auto* empty = item("emptyState");
    auto* time = item("playheadTime");
    auto* zoom = item("zoomStrip");
    auto* track = item("timelineTrack");
    ASSERT_TRUE(card && empty && time && zoom && track);
    ASSERT_TRUE(
        eventually([&] { return card->opacity() == 1 && empty->isVisible() && time->isVisible(); }, kDaemonWait));
    QTest::qWait(100);
    EXPECT_TRUE(place(card).contains(place(empty))) << "the empty state runs out of its card";
    for (const char* name : {"recordingStatus", "daySummaryButton", "zoomStrip"}) {
        auto* control = item(name);
        if (control && control->isVisible()) {
            EXPECT_FALSE(place(control).intersects(place(time))) << name << " lies under the playhead's time";
        }
    }
    EXPECT_LE(place(card).bottom(), place(time).top());
    EXPECT_LE(place(track).bottom(), 427);
    screenshot(view_, QStringLiteral("recall-small-screen"));

    view_.resize(1280, 720);
    EXPECT_TRUE(eventually([&] { return root->width() == 1280 && zoom->isVisible(); }, kDaemonWait))
        << "the zoom strip is gone from a common screen";

    // 1024x640 at 2 is 512x320 points: a day's history keeps a few lines of its list in the card
    // under its header, and the timeline stays on the screen.
    const std::int64_t dayStart = wallClockMs() / 86'400'000 * 86'400'000;
    recall_client::DaySummary day{.day = "today", .dayStartMs = dayStart, .dayEndMs = dayStart + 86'400'000};
    for (int slot = 0; slot < 6; ++slot) {
        recall_client::DaySlotSummary card;
        card.slotStartMs = dayStart + slot * 1'800'000;
        card.slotEndMs = card.slotStartMs + 1'800'000;
        card.state = "ready";
        card.title = "Reviewed the release notes " + std::to_string(slot);
        day.slots.push_back(std::move(card));
    }
    controller_->daySummaryPanel()->setSummaries({day});
    view_.resize(512, 320);
    auto* title = item("panelTitle");
    auto* history = item("historyView");
    ASSERT_TRUE(title && history);
    ASSERT_TRUE(eventually([&] { return root->height() == 320 && history->isVisible(); }, kDaemonWait));
    QTest::qWait(100);
    EXPECT_TRUE(place(card).contains(place(title))) << "the card's header stands outside its card";
    EXPECT_GE(history->height(), 40) << "the card keeps no line of its history";
    EXPECT_TRUE(place(card).contains(place(history)));
    EXPECT_LE(place(track).bottom(), 320);
    screenshot(view_, QStringLiteral("recall-smallest-screen"));
}

// The chrome over an all-white and an all-black still: the text of every surface keeps 4.5:1
// against the surface's own fill.
class RecallChromeContrastTest : public SolidStillScreen, public ::testing::WithParamInterface<StillBackdrop> {};

TEST_P(RecallChromeContrastTest, EverySurfaceKeepsItsTextLegible) {
    const auto backdrop = GetParam();
    open(backdrop.level, backdrop.width, backdrop.height);
    auto* controller = controller_;
    auto& control = *control_;
    controller->toggleDetails();
    auto* root = view_.rootObject();
    const auto surface = [&](const char* name) { return root->findChild<QQuickItem*>(QString::fromLatin1(name)); };
    const auto check = [&](const char* name) {
        SCOPED_TRACE(name);
        auto* item = surface(name);
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(eventually([&] { return item->isVisible() && item->opacity() == 1; }, kDaemonWait));
        QTest::qWait(300);
        EXPECT_GE(legiblePixels(view_.grabWindow(), *item), 20) << "its text does not stand out from its fill";
    };
    for (const char* name : {"recordingStatus", "daySummaryHost", "detailsMenu"}) check(name);
    check("zoomStrip");
    // The screen text's page, with its Copy and Open: each of its texts reads.
    controller->setDetailsPage(RecallViewController::OcrPage);
    ASSERT_TRUE(eventually([&] { return controller->details().hasContent; }, kDaemonWait));
    QTest::qWait(300);
    EXPECT_EQ(recall_testing::illegibleTexts(view_.grabWindow(), *surface("detailsMenu")).join('\n').toStdString(), "");
    screenshot(view_, QStringLiteral("recall-contrast-%1-%2").arg(backdrop.name).arg(backdrop.width));

    control.setSearchQuery(QStringLiteral("release"));
    QCoro::waitFor(control.search());
    ASSERT_TRUE(control.searchSession());
    check("searchFilmstrip");
    screenshot(view_, QStringLiteral("recall-contrast-search-%1-%2").arg(backdrop.name).arg(backdrop.width));
}

INSTANTIATE_TEST_SUITE_P(Stills, RecallChromeContrastTest,
                         ::testing::Values(StillBackdrop{"white", 255, 1280, 720}, StillBackdrop{"black", 0, 1280, 720},
                                           StillBackdrop{"white", 255, 1920, 1080},
                                           StillBackdrop{"black", 0, 1920, 1080}),
                         [](const auto& info) {
                             return std::string(info.param.name) + std::to_string(info.param.width);
                         });

}  // namespace
}  // namespace vantorel::recall
