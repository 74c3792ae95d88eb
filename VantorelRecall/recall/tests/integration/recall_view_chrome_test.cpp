// The recall screen's chrome over the real vantoreld: a long summary history within the space the
// screen leaves it, a small screen's layout, a moment heard and not transcribed, and every surface's
// text legible over white and black stills.

#include <QtTest/QTest>

#include <qcoro/qcorotask.h>

#include <algorithm>

#include "vantorel/common/clock.hpp"
#include "vantorel/recall_testing/contrast_ratio.hpp"
#include "vantorel/shell/background_pool.hpp"
#include "vantorel/test_support/jpeg_fixture.hpp"
#include "vantorel/test_support/tone_fixture.hpp"

#include "recall_view_daemon_fixture.hpp"

namespace vantorel::recall {
namespace {

// Eight days of half-hour cards: the summaries card keeps to what the screen's other rows leave
// it, so the timeline and its hint line stay on the screen at any size from 1280x720 up.
TEST_F(RecallViewDaemonTest, ALongSummaryHistoryKeepsWithinTheSpaceTheScreenLeavesIt) {
    std::vector<recall_client::DaySummary> days;
    const std::int64_t day = 86'400'000;
    const std::int64_t today = common::now_ms() / day * day;
    for (int d = 0; d < 8; ++d) {
        recall_client::DaySummary summary{
            .day = "day " + std::to_string(d), .day_start_ms = today - d * day, .day_end_ms = today - d * day + day};
        for (int slot = 0; slot < 48; ++slot) {
            recall_client::DaySlotSummary card;
            card.slot_start_ms = summary.day_start_ms + slot * 1'800'000;
            card.slot_end_ms = card.slot_start_ms + 1'800'000;
            card.state = recall_client::SlotSummaryState::Done;
            card.title = "Reviewed the release notes " + std::to_string(slot);
            card.description = "Went through the open items of the release with the team.";
            summary.slots.push_back(std::move(card));
        }
        days.push_back(std::move(summary));
    }
    controller_->daySummary()->panel()->setSummaries(days);
    controller_->navigation()->moveLeft();
    auto* root = view_.rootObject();
    auto* panel = root->findChild<QQuickItem*>(QStringLiteral("daySummaryHost"));
    auto* track = root->findChild<QQuickItem*>(QStringLiteral("timelineTrack"));
    auto* header = root->findChild<QQuickItem*>(QStringLiteral("appIdentity"));
    ASSERT_TRUE(panel && track && header);
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080), QSize(1280, 1024)}) {
        SCOPED_TRACE(size.height());
        view_.resize(size);
        ASSERT_TRUE(eventually([&] { return root->height() == size.height() && panel->opacity() == 1; }, kDaemonWait));
        ASSERT_TRUE(recall_testing::settles(view_));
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
            const std::int64_t start = common::now_ms() - 60'000;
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
        audio_.emplace(*repository_, background_);
        QCoro::waitFor(store_->loadTimeline(false));
        QCoro::waitFor(control_->refreshStatus());
        controller_ = showRecallView(view_, warnings_, {&*store_, &*control_, &*repository_, &*audio_}, screens_);
        ASSERT_NE(controller_, nullptr) << warnings_.join('\n').toStdString();
        view_.resize(width, height);
        controller_->navigation()->moveLeft();
        ASSERT_TRUE(eventually(
            [&] {
                const auto shown = controller_->shownMoment();
                return shown &&
                       controller_->settledStillID() == QString::fromStdString(recall_client::displayCacheKey(*shown));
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
    recall_testing::PrivateRecordingPause userPause_;
    std::optional<overlay::VantorelControlModel> control_;
    std::optional<overlay::RecallImageRepository> repository_;
    shell::BackgroundPool background_;
    std::optional<ArtifactAudioPlayer> audio_;
    shell::NotificationBus bus_;
    ScreenServices screens_{common::Environment::of_this_process(), bus_};
    QQuickView view_;
    QStringList warnings_;
    RecallViewController* controller_ = nullptr;
};

// The "Heard" row of a moment whose sound was kept but not transcribed says so, and its audio
// plays all the same.
TEST_F(SolidStillScreen, AMomentHeardButNotTranscribedSaysSoAndPlays) {
    open(40, 1280, 720);
    ASSERT_TRUE(controller_->shownMoment()->audio_artifact_id);
    controller_->details()->toggle();
    ASSERT_TRUE(
        eventually([&] { return controller_->details()->content().ocrSubtitle == "release notes"; }, kDaemonWait));
    EXPECT_EQ(controller_->details()->content().transcriptSubtitle, "Audio, not transcribed in this build");
    auto* button = view_.rootObject()->findChild<QQuickItem*>(QStringLiteral("detailsAudioButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(eventually([&] { return button->isVisible(); }, kDaemonWait)) << "no way to hear the moment";
    controller_->details()->setPage(RecallDetailsPage::Transcript);
    EXPECT_EQ(controller_->details()->content().displayText,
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
    controller_->daySummary()->panel()->setSummaries({});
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
    ASSERT_TRUE(recall_testing::settles(view_));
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
    const std::int64_t dayStart = common::now_ms() / 86'400'000 * 86'400'000;
    recall_client::DaySummary day{.day = "today", .day_start_ms = dayStart, .day_end_ms = dayStart + 86'400'000};
    for (int slot = 0; slot < 6; ++slot) {
        recall_client::DaySlotSummary card;
        card.slot_start_ms = dayStart + slot * 1'800'000;
        card.slot_end_ms = card.slot_start_ms + 1'800'000;
        card.state = recall_client::SlotSummaryState::Done;
        card.title = "Reviewed the release notes " + std::to_string(slot);
        day.slots.push_back(std::move(card));
    }
    controller_->daySummary()->panel()->setSummaries({day});
    view_.resize(512, 320);
    auto* title = item("panelTitle");
    auto* history = item("historyView");
    ASSERT_TRUE(title && history);
    ASSERT_TRUE(eventually([&] { return root->height() == 320 && history->isVisible(); }, kDaemonWait));
    ASSERT_TRUE(recall_testing::settles(view_));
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
    controller->details()->toggle();
    auto* root = view_.rootObject();
    const auto surface = [&](const char* name) { return root->findChild<QQuickItem*>(QString::fromLatin1(name)); };
    const auto check = [&](const char* name) {
        SCOPED_TRACE(name);
        auto* item = surface(name);
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(eventually([&] { return item->isVisible() && item->opacity() == 1; }, kDaemonWait));
        ASSERT_TRUE(recall_testing::settles(view_));
        EXPECT_GE(legiblePixels(view_.grabWindow(), *item), 20) << "its text does not stand out from its fill";
    };
    for (const char* name : {"recordingStatus", "daySummaryHost", "detailsMenu"}) check(name);
    check("zoomStrip");
    // The screen text's page, with its Copy and Open: each of its texts reads.
    controller->details()->setPage(RecallDetailsPage::Ocr);
    ASSERT_TRUE(eventually([&] { return controller->details()->content().hasContent; }, kDaemonWait));
    ASSERT_TRUE(recall_testing::settles(view_));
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
