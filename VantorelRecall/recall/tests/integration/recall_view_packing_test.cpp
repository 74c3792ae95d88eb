// The recall screen open while the real vantoreld packs the stills it shows into segments.

#include <QtTest/QTest>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "vantorel/common/clock.hpp"
#include "vantorel/test_support/jpeg_fixture.hpp"

#include "recall_view_daemon_fixture.hpp"

namespace vantorel::recall {
namespace {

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
        const std::int64_t start = common::now_ms() - 3 * 3'600'000;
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
                   return moment.gop && !moment.image_artifact_id;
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
    shell::NotificationBus bus_;
    ScreenServices screens_{common::Environment::of_this_process(), bus_};
    QQuickView view_;
    QStringList warnings_;
    std::vector<std::string> ids_;
};

TEST_F(RecallViewPackingTest, MomentsPackedAfterTheyWereLoadedShowTheirOwnStills) {
    // The first daemon does not pack within the test; the screen loads the moments with their JPEGs.
    startDaemon({{"VANTOREL_GOP_HOT_MIN_STILLS", "0"}, {"VANTOREL_GOP_TEST_DELAY_MS", "3600000"}});
    auto client = std::make_shared<UnixSocketDaemonClient>(socketPath().string());
    overlay::RecallStore store(client);
    recall_testing::PrivateRecordingPause userPause;
    overlay::VantorelControlModel control(client, userPause.pause);
    overlay::RecallImageRepository repository(client);
    ArtifactAudioPlayer audio(repository, screens_.background);
    QCoro::waitFor(store.loadTimeline(false));
    ASSERT_EQ(store.moments().size(), std::size_t(kStills)) << store.message().toStdString();
    auto* controller = showRecallView(view_, warnings_, {&store, &control, &repository, &audio}, screens_);
    ASSERT_NE(controller, nullptr) << warnings_.join('\n').toStdString();
    const auto settledOnShown = [&] {
        return eventually(
            [&] {
                const auto shown = controller->shownMoment();
                return shown &&
                       controller->settledStillID() == QString::fromStdString(recall_client::displayCacheKey(*shown));
            },
            kDaemonWait);
    };
    controller->navigation()->moveLeft();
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
        for (int i = 0; i < steps; ++i) controller->navigation()->moveLeft();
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

}  // namespace
}  // namespace vantorel::recall
