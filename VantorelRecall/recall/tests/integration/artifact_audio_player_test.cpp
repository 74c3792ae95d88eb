// The moment audio player over an in-test daemon that serves audio segments (made with ffmpeg)
// and can hold a fetch back, playing into the test session's sound server.
#include <QtTest/QTest>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>

#include "vantorel/overlay/recall_image_repository.hpp"
#include "vantorel/recall/artifact_audio_player.hpp"
#include "vantorel/recall_testing/eventually.hpp"
#include "vantorel/shell/background_pool.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/tone_fixture.hpp"

namespace vantorel::recall {
namespace {

namespace fs = std::filesystem;
using recall_client::ArtifactPayload;
using recall_client::ClientResult;
using recall_client::RecallMoment;
using recall_testing::eventually;

// Serves artifacts from a map; while held, every fetch waits until it is released.
class AudioDaemon : public recall_client::RecallDaemonServing {
public:
    std::map<std::string, std::vector<std::uint8_t>> artifacts;
    std::atomic<int> fetches = 0;

    void hold() {
        const std::scoped_lock lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            const std::scoped_lock lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }

    ClientResult<ArtifactPayload> artifact(std::string id) override {
        ++fetches;
        std::unique_lock lock(mutex_);
        released_.wait(lock, [this] { return !held_; });
        const auto found = artifacts.find(id);
        if (found == artifacts.end()) {
            return std::unexpected(recall_client::DaemonClientError::rejected("artifact not found"));
        }
        return ArtifactPayload{id, "audio/mp4", common::SecureBuffer::copy_of(found->second)};
    }
    ClientResult<std::vector<recall_client::RecallSession>> sessions() override { return {}; }
    ClientResult<std::vector<RecallMoment>> timeline() override { return {}; }
    ClientResult<std::vector<RecallMoment>> timeline(std::int64_t) override { return {}; }
    ClientResult<std::vector<RecallMoment>> moments(std::string) override { return {}; }
    ClientResult<std::vector<RecallMoment>> recallWindow(std::string, std::int64_t, std::int64_t) override {
        return {};
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
};

RecallMoment momentOf(const std::string& audio, double offsetSeconds) {
    RecallMoment moment;
    moment.id = "m-" + audio + "-" + std::to_string(offsetSeconds);
    moment.audio_started_at_ms = 1'000'000;
    moment.captured_at_ms = 1'000'000 + static_cast<std::int64_t>(offsetSeconds * 1000);
    moment.audio_artifact_id = audio;
    return moment;
}

class ArtifactAudioPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new test_support::TempDir;
        long_ = test_support::tone_segment(folder_->path(), 30);
        short_ = test_support::tone_segment(folder_->path(), 1);
    }
    static void TearDownTestSuite() { delete folder_; }

    ArtifactAudioPlayerTest() {
        daemon_->artifacts = {{"long", long_}, {"short", short_}, {"noise", std::vector<std::uint8_t>(4096, 0x5A)}};
    }
    ~ArtifactAudioPlayerTest() override { daemon_->release(); }

    static inline test_support::TempDir* folder_ = nullptr;
    static inline std::vector<std::uint8_t> long_;
    static inline std::vector<std::uint8_t> short_;
    std::shared_ptr<AudioDaemon> daemon_ = std::make_shared<AudioDaemon>();
    overlay::RecallImageRepository repository_{daemon_};
    shell::BackgroundPool background_;
    ArtifactAudioPlayer player_{repository_, background_};
};

TEST_F(ArtifactAudioPlayerTest, ToggleWhileBufferingCancelsAndTheLateBytesStartNothing) {
    for (const bool byStop : {false, true}) {
        SCOPED_TRACE(byStop ? "stop" : "toggle");
        repository_.clearSensitiveData();
        daemon_->hold();
        const auto moment = momentOf("long", 2);
        player_.play(moment);
        EXPECT_TRUE(player_.isBuffering());
        EXPECT_EQ(player_.playingArtifactID(), "long");
        const auto generation = player_.generation();
        // Another moment of the same segment cancels the load too.
        byStop ? player_.stop() : player_.toggle(momentOf("long", 5));
        EXPECT_FALSE(player_.isBuffering());
        EXPECT_FALSE(player_.isPlaying());
        EXPECT_FALSE(player_.playingArtifactID());
        EXPECT_EQ(player_.generation(), generation + 1);
        daemon_->release();
        EXPECT_TRUE(
            recall_testing::holdsThroughout([&] { return !player_.isPlaying(); }, std::chrono::milliseconds(500)))
            << "bytes that arrive after the cancel are dropped";
        EXPECT_EQ(player_.session().phase, ArtifactAudioPlaybackSession::Phase::idle);
    }
}

TEST_F(ArtifactAudioPlayerTest, AMissingOrUndecodableSegmentEndsTheBuffering) {
    for (const char* artifact : {"missing", "noise"}) {
        SCOPED_TRACE(artifact);
        player_.play(momentOf(artifact, 0));
        ASSERT_TRUE(eventually([&] { return !player_.isBuffering(); }));
        EXPECT_FALSE(player_.isPlaying());
        EXPECT_FALSE(player_.playingArtifactID());
    }
    const auto silent = momentOf("x", 0);
    RecallMoment noAudio = silent;
    noAudio.audio_artifact_id.reset();
    const auto generation = player_.generation();
    player_.toggle(noAudio);
    player_.play(noAudio);
    EXPECT_EQ(player_.generation(), generation) << "a moment without audio changes nothing";
}

TEST_F(ArtifactAudioPlayerTest, TogglePausesNearTheMomentAndJumpsToAFartherOne) {
    player_.toggle(momentOf("long", 12.0));
    ASSERT_TRUE(eventually([&] { return player_.isPlaying(); }));
    EXPECT_NEAR(player_.currentTime(), 12.0, 0.5);
    player_.toggle(momentOf("long", 14.0));
    EXPECT_TRUE(player_.isPlaying()) << "further than 1.5 s: the player jumps and plays on";
    EXPECT_NEAR(player_.currentTime(), 14.0, 0.5);
    player_.toggle(momentOf("long", 14.9));
    EXPECT_FALSE(player_.isPlaying()) << "within 1.5 s of where it plays: a pause";
    EXPECT_EQ(player_.session().phase, ArtifactAudioPlaybackSession::Phase::paused);
    player_.toggle(momentOf("long", 14.9));
    EXPECT_TRUE(player_.isPlaying()) << "paused: plays again from the moment";

    daemon_->hold();  // a fetch and decode can finish before toggle returns
    player_.toggle(momentOf("short", 0));
    EXPECT_TRUE(player_.isBuffering()) << "another segment stops the old one and loads";
    EXPECT_EQ(player_.playingArtifactID(), "short");
}

TEST_F(ArtifactAudioPlayerTest, AClipPlayedToItsEndLeavesThePlayerIdle) {
    // 30 s into a 1 s clip starts 50 ms before its end.
    player_.play(momentOf("short", 30));
    ASSERT_TRUE(eventually([&] { return player_.isPlaying(); }));
    ASSERT_TRUE(eventually([&] { return !player_.isPlaying(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(player_.playingArtifactID());
    EXPECT_EQ(player_.session().phase, ArtifactAudioPlaybackSession::Phase::idle);
}

TEST_F(ArtifactAudioPlayerTest, APrefetchFetchesASegmentOnceAndWarmsTheRepository) {
    player_.prefetch("long");
    player_.prefetch("long");
    ASSERT_TRUE(eventually([&] { return daemon_->fetches == 1; }));
    EXPECT_TRUE(recall_testing::holdsThroughout([&] { return daemon_->fetches == 1; }, std::chrono::milliseconds(200)))
        << daemon_->fetches;
    player_.play(momentOf("long", 1));
    ASSERT_TRUE(eventually([&] { return player_.isPlaying(); }));
    EXPECT_EQ(daemon_->fetches, 1) << "the play found the prefetched bytes";
    player_.stop();
    player_.prefetch(std::nullopt);
    player_.prefetch("long");
    EXPECT_TRUE(eventually([&] { return daemon_->fetches == 1; })) << "cached: no second fetch";
}

TEST(ArtifactAudioPlayerValues, OffsetsAndSeekTargets) {
    RecallMoment moment;
    moment.captured_at_ms = 12'500;
    EXPECT_EQ(ArtifactAudioPlayer::offset(moment), 0) << "no segment start";
    moment.audio_started_at_ms = 10'000;
    EXPECT_EQ(ArtifactAudioPlayer::offset(moment), 2.5);
    moment.audio_started_at_ms = 20'000;
    EXPECT_EQ(ArtifactAudioPlayer::offset(moment), 0) << "captured before the segment began";
    EXPECT_NEAR(ArtifactAudioPlayer::seekTarget(30, 10), 9.95, 1e-9);
    EXPECT_EQ(ArtifactAudioPlayer::seekTarget(3, 10), 3);
    EXPECT_EQ(ArtifactAudioPlayer::seekTarget(3, 0.04), 0);
}

}  // namespace
}  // namespace vantorel::recall
