// The speech-recognition sweeper and embedding submission over a real vault and a real queue,
// whose speech and embedding worker is a fake program speaking the worker wire.
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "indexing_fixture.hpp"
#include "vantorel/common/clock.hpp"
#include "vantorel/daemon/indexing/embedding_submission.hpp"
#include "vantorel/daemon/indexing/asr_backlog_sweeper.hpp"
#include "vantorel/models/process_adapter.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/fake_model_worker.hpp"
#include "vantorel/test_support/jpeg_fixture.hpp"

namespace vantorel::daemon {
namespace {

namespace fs = std::filesystem;
using test_support::FakeModelWorker;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

class AsrSweeperTest : public testing::IndexingFixture {
protected:
    AsrSweeperTest() { use_model_worker(worker.program()); }

    void use_model_worker(const fs::path& program) {
        state->queue = make_queue(models::local_process_adapters(
            {.native_model_worker = dir.path() / "no-ocr-worker", .model_worker = program}, blocking.get_executor(),
            common::Environment::of_this_process()));
    }

    store::AudioSegment add_segment(const std::vector<std::uint8_t>& audio, std::int64_t started_at_ms = 1'000) {
        auto session = vault->moments().create_session(started_at_ms);
        if (!session) throw std::runtime_error(session.error().text());
        auto segment = vault->audio_queue().insert_segment(session->id, store::AudioTrack::Microphone, started_at_ms,
                                                           started_at_ms + 300'000, "audio/mp4", audio);
        if (!segment) throw std::runtime_error(segment.error().text());
        return *segment;
    }

    store::Database& db() {
        if (!db_.handle()) db_ = test_support::open_raw_test_database(data_dir());
        return db_;
    }
    std::string segment_column(const store::AudioSegment& segment, const std::string& column) {
        return test_support::query_text(db(),
                                        "SELECT " + column + " FROM audio_segments WHERE id = '" + segment.id + "'");
    }
    std::int64_t segment_number(const store::AudioSegment& segment, const std::string& column) {
        return test_support::query_int(db(),
                                       "SELECT " + column + " FROM audio_segments WHERE id = '" + segment.id + "'");
    }
    std::int64_t count(const std::string& sql) { return test_support::query_int(db(), sql); }
    std::int64_t transcripts_of(const store::AudioSegment& segment) {
        return count("SELECT COUNT(*) FROM text_evidence WHERE audio_segment_id = '" + segment.id + "'");
    }

    // What is left of the sweeper's audio copies.
    std::vector<fs::path> staged_audio() const {
        std::vector<fs::path> found;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(state->staging_dir(), ignored)) found.push_back(entry.path());
        return found;
    }

    AudioTranscriptionOutcome sweep() { return run(run_one_audio_transcription(state)); }

    FakeModelWorker worker{dir.path() / "worker"};

private:
    store::Database db_;
};

TEST_F(AsrSweeperTest, TranscribesAPendingSegmentIntoEvidenceAndEmbedsIt) {
    std::vector<std::uint8_t> audio(5000);
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<std::uint8_t>(i * 7);
    const auto segment = add_segment(audio);

    const auto outcome = sweep();
    EXPECT_TRUE(outcome.transcribed);
    EXPECT_EQ(outcome.log_line, std::nullopt);

    const auto runs = worker.runs("asr");
    ASSERT_EQ(runs.size(), 1U);
    EXPECT_EQ(runs[0].audio, std::string(audio.begin(), audio.end())) << "the worker reads the decrypted audio";
    EXPECT_EQ(runs[0].audio_mode, "600");
    const fs::path read_from = runs[0].audio_path;
    EXPECT_EQ(read_from.parent_path(), state->staging_dir());
    EXPECT_TRUE(read_from.filename().string().starts_with("asr-retry-" + segment.id + "-")) << read_from;
    EXPECT_EQ(read_from.extension(), ".m4a");
    EXPECT_EQ(runs[0].request.find("\"language\""), std::string::npos) << "the recognizer detects the language";
    EXPECT_FALSE(fs::exists(read_from));
    EXPECT_TRUE(staged_audio().empty());

    EXPECT_EQ(segment_column(segment, "transcription_state"), "done");
    EXPECT_EQ(segment_number(segment, "transcription_attempts"), 1);
    const std::string evidence_id = test_support::query_text(
        db(), "SELECT id FROM text_evidence WHERE source = 'transcript' AND audio_segment_id = '" + segment.id + "'");
    EXPECT_EQ(test_support::query_text(db(), "SELECT text || '|' || model_version FROM text_evidence"),
              "hello from the fake worker|qwen3-asr");
    EXPECT_EQ(test_support::query_text(db(),
                                       "SELECT evidence_id || '|' || vector_json || '|' || model_version "
                                       "FROM embeddings"),
              evidence_id + "|[0.25,0.5,1]|llama-embedding");
    ASSERT_EQ(worker.runs("embedding").size(), 1U);
    EXPECT_NE(
        worker.runs("embedding")[0].request.find(R"("input":{"type":"embedding","text":"hello from the fake worker"})"),
        std::string::npos);
    auto hits = vault->search_index().search("fake worker", 10);
    ASSERT_TRUE(hits) << hits.error().text();
    EXPECT_EQ(hits->size(), 1U);

    EXPECT_FALSE(sweep().transcribed) << "nothing is left to claim";
    EXPECT_EQ(worker.runs("asr").size(), 1U);
}

TEST_F(AsrSweeperTest, AFailedJobBacksOffWithItsErrorAndLeavesNoAudioBehind) {
    const fs::path missing = dir.path() / "not-installed" / "vantorel-model-worker";
    const struct {
        std::string name;
        std::string reply;
        std::string error;
    } cases[] = {
        {"worker error", R"({"protocol_version":1,"error":"speech model is not installed"})",
         "model asset is missing: speech model is not installed"},
        {"wrong output", R"({"protocol_version":1,"output":{"type":"embedding","vector":[1]}})",
         "model worker returned invalid output: worker returned Embedding output for Asr request"},
        {"missing program", "",
         "model executable `" + missing.string() +
             "` was not found: vantorel-model-worker (speech recognition and embeddings) is not part of this build"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reply.empty()) {
            use_model_worker(missing);
        } else {
            worker.reply("asr", c.reply);
        }
        const auto segment = add_segment({1, 2, 3});
        const std::int64_t before = common::now_ms();
        const auto outcome = sweep();
        const std::int64_t after = common::now_ms();

        EXPECT_FALSE(outcome.transcribed);
        EXPECT_EQ(outcome.log_line, segment.id + " failed: " + c.error);
        EXPECT_EQ(segment_column(segment, "transcription_state"), "failed");
        EXPECT_EQ(segment_column(segment, "transcription_error"), c.error);
        EXPECT_EQ(segment_number(segment, "transcription_attempts"), 1);
        const std::int64_t next = segment_number(segment, "transcription_next_attempt_ms");
        EXPECT_GE(next, before + 120'000);
        EXPECT_LE(next, after + 120'000);
        EXPECT_EQ(transcripts_of(segment), 0);
        EXPECT_TRUE(staged_audio().empty());
        EXPECT_FALSE(sweep().transcribed) << "a failed segment waits for its retry time";
    }
    EXPECT_TRUE(worker.runs("embedding").empty());
}

TEST_F(AsrSweeperTest, AudioThatCannotBeDecryptedFailsWithTheStoresErrorAndRunsNoJob) {
    const auto segment = add_segment({1, 2, 3});
    for (const auto& file : fs::recursive_directory_iterator(data_dir() / "artifacts")) {
        if (file.is_regular_file()) fs::remove(file.path());
    }
    const auto outcome = sweep();
    EXPECT_FALSE(outcome.transcribed);
    ASSERT_TRUE(outcome.log_line);
    EXPECT_EQ(segment_column(segment, "transcription_state"), "failed");
    EXPECT_EQ(segment_column(segment, "transcription_error"), *outcome.log_line) << "the store's own text";
    EXPECT_TRUE(worker.runs("asr").empty());
    EXPECT_TRUE(staged_audio().empty());
}

TEST_F(AsrSweeperTest, EachFailureDoublesTheWaitUpToAnHourAndAQuarter) {
    const struct {
        std::int64_t now;
        std::uint32_t attempt;
        std::int64_t next;
    } cases[] = {
        {1'000, 1, 121'000},   {1'000, 2, 241'000},   {1'000, 3, 481'000},
        {1'000, 6, 3'841'000}, {1'000, 7, 3'841'000}, {1'000, 4'000'000'000U, 3'841'000},
        {kMax - 10, 1, kMax},  {0, 0, 60'000},
    };
    for (const auto& c : cases) EXPECT_EQ(asr_next_attempt_ms(c.now, c.attempt), c.next) << c.attempt;

    // The attempt the vault counted is the one the delay grows with.
    worker.reply("asr", R"({"protocol_version":1,"error":"still broken"})");
    const auto segment = add_segment({4});
    for (int attempt = 1; attempt <= 3; ++attempt) {
        ASSERT_TRUE(db().exec(
            ("UPDATE audio_segments SET transcription_next_attempt_ms = 0 WHERE id = '" + segment.id + "'").c_str()));
        const std::int64_t before = common::now_ms();
        EXPECT_FALSE(sweep().transcribed);
        const std::int64_t delay = segment_number(segment, "transcription_next_attempt_ms") - before;
        EXPECT_GE(delay, 60'000 << attempt) << attempt;
        EXPECT_LT(delay, (60'000 << attempt) + 60'000) << attempt;
    }
    EXPECT_EQ(segment_number(segment, "transcription_attempts"), 3);
}

TEST_F(AsrSweeperTest, ABlankTranscriptCompletesTheSegmentWithoutEvidence) {
    worker.reply("asr", FakeModelWorker::asr_response("  \\n \\t", ""));
    const auto segment = add_segment({5, 6});

    ::testing::internal::CaptureStderr();
    const auto outcome = sweep();
    const std::string logged = ::testing::internal::GetCapturedStderr();

    EXPECT_TRUE(outcome.transcribed);
    EXPECT_NE(logged.find("asr produced no visible text for " + segment.id + " (auto)\n"), std::string::npos) << logged;
    EXPECT_EQ(segment_column(segment, "transcription_state"), "done");
    EXPECT_EQ(transcripts_of(segment), 0);
    EXPECT_TRUE(worker.runs("embedding").empty());
    EXPECT_TRUE(staged_audio().empty());
}

TEST_F(AsrSweeperTest, ASegmentDeletedWhileItsJobRunsStoresNothing) {
    const auto segment = add_segment({7, 8, 9});
    worker.hold("asr");
    auto outcome = start(run_one_audio_transcription(state));
    ASSERT_TRUE(test_support::eventually([&] { return worker.held("asr") == 1; }, std::chrono::seconds(20)));
    ASSERT_TRUE(db().exec(("DELETE FROM audio_segments WHERE id = '" + segment.id + "'").c_str()));
    worker.release("asr");

    const auto finished = outcome.get();
    EXPECT_FALSE(finished.transcribed);
    ASSERT_TRUE(finished.log_line);
    EXPECT_TRUE(finished.log_line->starts_with(segment.id + " failed: ")) << *finished.log_line;
    EXPECT_EQ(count("SELECT COUNT(*) FROM text_evidence"), 0);
    EXPECT_TRUE(worker.runs("embedding").empty());
    EXPECT_TRUE(staged_audio().empty());
}

TEST_F(AsrSweeperTest, TheSweeperDrainsTheBacklogWakesOnNewAudioAndStopsOnlyWhenAsked) {
    const auto first = add_segment({1}, 1'000);
    const auto second = add_segment({2}, 2'000);
    // An hour between sweeps: only the sweeper's own wake-ups and asr_wake can move it.
    auto sweeper = start(run_asr_sweeper(state, {.idle_wait = std::chrono::hours(1)}));
    const auto done = [&](const store::AudioSegment& segment) {
        return test_support::eventually([&] { return segment_column(segment, "transcription_state") == "done"; },
                                        std::chrono::seconds(20));
    };
    EXPECT_TRUE(done(first));
    EXPECT_TRUE(done(second)) << "a success calls for the next sweep at once";

    state->shutdown.set(false);
    const auto third = add_segment({3}, 3'000);
    state->asr_wake.notify();
    EXPECT_TRUE(done(third)) << "a shutdown flag set to false does not stop the sweeper";
    EXPECT_EQ(sweeper.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    state->shutdown.set(true);
    EXPECT_EQ(sweeper.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(worker.runs("asr").size(), 3U);
}

TEST_F(AsrSweeperTest, EveryFailedSegmentIsLoggedAndOnlyASegmentsOwnRepeatIsNot) {
    worker.reply("asr", R"({"protocol_version":1,"error":"speech model is not installed"})");
    const auto first = add_segment({1}, 1'000);
    const auto second = add_segment({2}, 2'000);
    const auto attempts_reach = [&](const store::AudioSegment& segment, std::int64_t attempts) {
        return test_support::eventually(
            [&] {
                return segment_column(segment, "transcription_state") == "failed" &&
                       segment_number(segment, "transcription_attempts") == attempts;
            },
            std::chrono::seconds(20));
    };
    const auto retry_now = [&](const store::AudioSegment& segment) {
        ASSERT_TRUE(db().exec(
            ("UPDATE audio_segments SET transcription_next_attempt_ms = 0 WHERE id = '" + segment.id + "'").c_str()));
        state->asr_wake.notify();
    };
    ::testing::internal::CaptureStderr();
    auto sweeper = start(run_asr_sweeper(state, {.idle_wait = std::chrono::hours(1)}));
    EXPECT_TRUE(attempts_reach(first, 1));
    state->asr_wake.notify();
    EXPECT_TRUE(attempts_reach(second, 1));
    retry_now(first);
    EXPECT_TRUE(attempts_reach(first, 2));
    worker.reply("asr", R"({"protocol_version":1,"error":"speech model is damaged"})");
    retry_now(first);
    EXPECT_TRUE(attempts_reach(first, 3));
    state->shutdown.set(true);
    EXPECT_EQ(sweeper.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const std::string logged = ::testing::internal::GetCapturedStderr();

    const auto lines = [&](const std::string& text) {
        std::size_t found = 0;
        for (auto at = logged.find(text); at != std::string::npos; at = logged.find(text, at + 1)) ++found;
        return found;
    };
    const std::string missing = " failed: model asset is missing: speech model is not installed\n";
    EXPECT_EQ(lines("asr backlog: " + first.id + missing), 1U) << "its own retry says nothing new\n" << logged;
    EXPECT_EQ(lines("asr backlog: " + second.id + missing), 1U) << "the same error of another segment is logged\n"
                                                                << logged;
    EXPECT_EQ(lines("asr backlog: " + first.id + " failed: model asset is missing: speech model is damaged\n"), 1U)
        << "a new error of the same segment is logged\n"
        << logged;
}

class EmbeddingSubmissionTest : public AsrSweeperTest {
protected:
    // A moment with OCR evidence; returns the evidence id.
    std::string ocr_evidence(std::string* moment_id = nullptr) {
        auto session = vault->moments().create_session(1'000);
        auto moment =
            vault->moments().insert(session->id, 2'000, "image/jpeg", test_support::solid_jpeg(8, 8, {10, 20, 30}));
        if (!moment) throw std::runtime_error(moment.error().text());
        if (moment_id != nullptr) *moment_id = moment->id;
        auto evidence = vault->search_index().insert_text_evidence({.session_id = session->id,
                                                                    .moment_id = moment->id,
                                                                    .source = "ocr",
                                                                    .text = "quarterly report",
                                                                    .started_at_ms = 2'000,
                                                                    .model_version = "vision-ocr"});
        if (!evidence) throw std::runtime_error(evidence.error().text());
        return *evidence;
    }
    std::string stored_vector() { return test_support::query_text(db(), "SELECT vector_json FROM embeddings"); }
    void embed(const std::string& evidence_id) {
        run(submit_embedding(state->queue, state->vault, state->embeddings_log, evidence_id, "quarterly report"));
    }
};

TEST_F(EmbeddingSubmissionTest, KeepsTheLatestGoodVectorAndNothingForRefusedOnes) {
    const std::string evidence_id = ocr_evidence();
    embed(evidence_id);
    EXPECT_EQ(stored_vector(), "[0.25,0.5,1]");

    worker.reply("embedding", R"({"protocol_version":1,"output":{"type":"embedding","vector":[-2,0.125]}})");
    embed(evidence_id);
    EXPECT_EQ(count("SELECT COUNT(*) FROM embeddings"), 1);
    EXPECT_EQ(stored_vector(), "[-2,0.125]") << "the later vector replaces the earlier";

    for (const char* refused : {R"({"protocol_version":1,"output":{"type":"embedding","vector":[]}})",
                                R"({"protocol_version":1,"error":"embedding model is not installed"})",
                                R"({"protocol_version":1,"output":{"type":"asr","text":"x"}})"}) {
        worker.reply("embedding", refused);
        embed(evidence_id);
        EXPECT_EQ(stored_vector(), "[-2,0.125]") << refused;
    }
    EXPECT_EQ(worker.runs("embedding").size(), 5U);
}

TEST_F(EmbeddingSubmissionTest, EvidenceDeletedWithItsMomentWhileTheJobRunsGetsNoVector) {
    std::string moment_id;
    const std::string evidence_id = ocr_evidence(&moment_id);
    worker.hold("embedding");
    auto embedded =
        start(submit_embedding(state->queue, state->vault, state->embeddings_log, evidence_id, "quarterly report"));
    ASSERT_TRUE(test_support::eventually([&] { return worker.held("embedding") == 1; }, std::chrono::seconds(20)));
    ASSERT_TRUE(vault->moments().remove(moment_id));
    worker.release("embedding");
    embedded.get();
    EXPECT_EQ(count("SELECT COUNT(*) FROM text_evidence"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM embeddings"), 0);

    use_model_worker(dir.path() / "not-installed");
    embed(ocr_evidence());
    EXPECT_EQ(count("SELECT COUNT(*) FROM embeddings"), 0) << "without the worker there is just no vector";
}

}  // namespace
}  // namespace vantorel::daemon
