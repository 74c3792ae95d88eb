#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::store {
namespace {

using test_support::SessionVaultTest;
using test_support::test_vault_key;

class AudioQueueTest : public SessionVaultTest {
protected:
    AudioSegment add_segment(std::int64_t started_at_ms, AudioTrack track = AudioTrack::System) {
        auto segment = vault_->audio_queue().insert_segment(session_, track, started_at_ms, started_at_ms + 1000,
                                                            "audio/mp4", bytes(32));
        if (!segment) throw std::runtime_error(segment.error().text());
        return *segment;
    }

    std::string state_of(const AudioSegment& segment) {
        return text("SELECT transcription_state FROM audio_segments WHERE id = '" + segment.id + "'");
    }
};

TEST_F(AudioQueueTest, NewSegmentIsDueAtOnceAndClaimsGoInStartThenIdOrder) {
    const auto later_start = add_segment(500);
    const auto first = add_segment(100);
    const auto second = add_segment(100);
    ASSERT_TRUE(vault_->audio_queue().fail(later_start.id, "not yet", 10'000, 0));
    EXPECT_EQ(count("SELECT transcription_attempts FROM audio_segments WHERE id = '" + first.id + "'"), 0);

    auto claim = vault_->audio_queue().claim(1000);
    ASSERT_TRUE(claim && *claim);
    EXPECT_EQ((*claim)->segment.id, std::min(first.id, second.id));
    EXPECT_EQ((*claim)->attempt, 1u);
    EXPECT_EQ((*claim)->segment.audio_artifact_id,
              first.id < second.id ? first.audio_artifact_id : second.audio_artifact_id);
    auto next = vault_->audio_queue().claim(1000);
    EXPECT_EQ((*next)->segment.id, std::max(first.id, second.id));
    EXPECT_FALSE(*vault_->audio_queue().claim(1000));  // the failed one is not due before 10000
    auto due = vault_->audio_queue().claim(10'000);
    ASSERT_TRUE(due && *due);
    EXPECT_EQ((*due)->segment.id, later_start.id);
    EXPECT_EQ((*due)->attempt, 1u);
}

TEST_F(AudioQueueTest, LeaseOfFiveMinutesThenTheSegmentIsClaimedAgain) {
    const auto segment = add_segment(0, AudioTrack::Microphone);
    auto claim = vault_->audio_queue().claim(1'000'000);
    ASSERT_TRUE(claim && *claim);
    EXPECT_EQ((*claim)->segment.track, AudioTrack::Microphone);
    EXPECT_FALSE(*vault_->audio_queue().claim(1'000'000 + 299'999));
    EXPECT_EQ(state_of(segment), "running");
    auto again = vault_->audio_queue().claim(1'000'000 + 300'000);
    ASSERT_TRUE(again && *again);
    EXPECT_EQ((*again)->attempt, 2u);
}

TEST_F(AudioQueueTest, CompletionStoresOneIndexedTranscript) {
    const auto blank = add_segment(0);
    const auto spoken = add_segment(10'000);
    auto nothing = vault_->audio_queue().complete(blank, " \n\t\u3000 ", "asr-1", 5);
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing);
    EXPECT_EQ(state_of(blank), "done");

    auto stored = vault_->audio_queue().complete(spoken, " 会议 notes ", "asr-1", 6);
    ASSERT_TRUE(stored && *stored);
    auto twice = vault_->audio_queue().complete(spoken, "other words", "asr-1", 7);
    ASSERT_TRUE(twice);
    EXPECT_FALSE(*twice);
    EXPECT_EQ(count("SELECT COUNT(*) FROM text_evidence"), 1);
    EXPECT_EQ(text("SELECT text FROM text_evidence"), " 会议 notes ");
    EXPECT_EQ(text("SELECT text FROM evidence_fts WHERE evidence_id = '" + **stored + "'"), " 会议 议  notes ");
    EXPECT_EQ(count("SELECT transcription_updated_at_ms FROM audio_segments WHERE id = '" + spoken.id + "'"), 7);

    auto lines = vault_->audio_queue().transcripts_in_range(10'000, 10'000, 5);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 1u);
    EXPECT_EQ((*lines)[0].track, "system");
    EXPECT_TRUE(vault_->audio_queue().transcripts_in_range(0, 100'000, 0)->empty());
}

TEST_F(AudioQueueTest, SegmentWithATranscriptIsNeverClaimed) {
    const auto segment = add_segment(0);
    ASSERT_TRUE(vault_->audio_queue().fail(segment.id, "boom", 0, 1));
    exec(
        "INSERT INTO text_evidence (id, session_id, audio_segment_id, source, text, started_at_ms, model_version) "
        "VALUES ('t', '" +
        session_ + "', '" + segment.id + "', 'transcript', 'words', 0, 'v')");
    EXPECT_FALSE(*vault_->audio_queue().claim(100));
    EXPECT_EQ(state_of(segment), "failed");
    vault_.reset();
    raw_ = Database();
    open_vault();
    EXPECT_EQ(state_of(segment), "done");  // re-marked at the next opening
}

TEST_F(AudioQueueTest, FailuresAreRetriedWithAttemptsKept) {
    const auto segment = add_segment(0);
    EXPECT_EQ(*vault_->audio_queue().retry_failed(0), 0u);
    ASSERT_TRUE(*vault_->audio_queue().claim(0));
    ASSERT_TRUE(vault_->audio_queue().fail(segment.id, "model crashed", 3'600'000, 1));
    ASSERT_TRUE(vault_->audio_queue().fail("no-such-segment", "x", 0, 1));
    EXPECT_FALSE(*vault_->audio_queue().claim(3'599'999));
    EXPECT_EQ(*vault_->audio_queue().retry_failed(50), 1u);
    EXPECT_EQ(text("SELECT transcription_error FROM audio_segments"), "model crashed");
    auto claim = vault_->audio_queue().claim(50);
    ASSERT_TRUE(claim && *claim);
    EXPECT_EQ((*claim)->attempt, 2u);
    EXPECT_EQ(text("SELECT COALESCE(transcription_error, 'cleared') FROM audio_segments"), "cleared");
}

TEST_F(AudioQueueTest, SegmentOfUnknownSessionLeavesNoArtifact) {
    auto segment =
        vault_->audio_queue().insert_segment("no-such-session", AudioTrack::System, 0, 1, "audio/mp4", bytes(8));
    ASSERT_FALSE(segment);
    EXPECT_EQ(count("SELECT COUNT(*) FROM artifacts"), 0);
    EXPECT_TRUE(std::filesystem::is_empty(artifacts_dir()));
}

TEST_F(AudioQueueTest, TranscriptWithoutSegmentReadsAsUnknownTrack) {
    exec(
        "INSERT INTO text_evidence (id, session_id, source, text, started_at_ms, model_version) "
        "VALUES ('t', '" +
        session_ + "', 'transcript', 'orphan', 42, 'v')");
    auto lines = vault_->audio_queue().transcripts_in_range(42, 42, UINT64_MAX);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 1u);
    EXPECT_EQ((*lines)[0].track, "unknown");
    EXPECT_EQ((*lines)[0].text, "orphan");
}

}  // namespace
}  // namespace vantorel::store
