// The assistant's evidence search over a real vault and a real queue whose embedding adapter is
// scripted: fused hits when the query embeds, the full-text hits alone with one log line for
// every way the semantic half can fail.
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/daemon/testing/recall_fixture.hpp"
#include "vantorel/daemon/recall/search_hits.hpp"

namespace vantorel::daemon {
namespace {

using models::AdapterError;
using models::AdapterResult;

// Answers every embedding job with the same scripted result.
class ScriptedEmbeddingAdapter final : public models::ModelAdapter {
public:
    explicit ScriptedEmbeddingAdapter(AdapterResult result) : result_(std::move(result)) {}
    [[nodiscard]] models::ModelCapability capability() const override { return models::ModelCapability::Embedding; }
    [[nodiscard]] std::string_view name() const override { return "scripted-embedding"; }
    asio::awaitable<AdapterResult> execute(std::string, models::ModelInput input, models::Cancellation) override {
        std::lock_guard lock(mutex_);
        texts.push_back(std::get<models::EmbeddingInput>(std::move(input)).text);
        co_return result_;
    }

    std::vector<std::string> texts;

private:
    AdapterResult result_;
    std::mutex mutex_;
};

// Whether a line of the log begins with `start`; the queue writes lines of its own beside ours.
bool has_line(const std::string& log, std::string_view start) {
    return log.starts_with(start) || log.find("\n" + std::string(start)) != std::string::npos;
}

class SearchHitsTest : public testing::RecallFixture {
protected:
    SearchHitsTest() {
        auto session = vault->moments().create_session(1'000);
        EXPECT_TRUE(session) << session.error().text();
        session_id = session->id;
    }

    std::string evidence(std::string_view text, std::int64_t at_ms, std::vector<float> vector) {
        auto id = vault->search_index().insert_text_evidence(store::TextEvidence{.session_id = session_id,
                                                                                 .source = "ocr",
                                                                                 .text = std::string(text),
                                                                                 .started_at_ms = at_ms,
                                                                                 .model_version = "ocr-1"});
        EXPECT_TRUE(id) << id.error().text();
        EXPECT_TRUE(vault->search_index().insert_embedding(*id, vector, "scripted-embedding"));
        return *id;
    }

    void embed_with(AdapterResult result) {
        adapter = std::make_shared<ScriptedEmbeddingAdapter>(std::move(result));
        queue = make_queue({adapter});
    }

    // The texts of the hits, and what the search wrote to standard error.
    std::pair<std::vector<std::string>, std::string> search(std::string query, std::size_t limit = 10,
                                                            std::optional<store::CaptureRange> range = std::nullopt) {
        ::testing::internal::CaptureStderr();
        const auto hits = run(search_hits(*state, std::move(query), limit, range));
        std::string log = ::testing::internal::GetCapturedStderr();
        std::vector<std::string> texts;
        for (const auto& hit : hits) texts.push_back(hit.text);
        last_hits = hits;
        return {texts, log};
    }

    std::string session_id;
    std::shared_ptr<ScriptedEmbeddingAdapter> adapter;
    std::vector<protocol::SearchHit> last_hits;
};

TEST_F(SearchHitsTest, FusesFullTextAndSemanticHitsByRank) {
    evidence("budget report", 2'000, {1.0F, 0.0F});
    evidence("quarterly numbers", 3'000, {0.9F, 0.3F});
    evidence("holiday photos", 4'000, {0.0F, 1.0F});
    embed_with(models::EmbeddingOutput{.vector = {1.0F, 0.0F}});

    const auto [texts, log] = search("budget");
    // The full-text hit is also the best semantic hit: 1/61 twice, ahead of the semantic-only 1/62.
    EXPECT_EQ(texts, (std::vector<std::string>{"budget report", "quarterly numbers"}));
    EXPECT_FLOAT_EQ(last_hits[0].score, 2.0F / 61.0F);
    EXPECT_FLOAT_EQ(last_hits[1].score, 1.0F / 62.0F);
    EXPECT_EQ(adapter->texts, std::vector<std::string>{"budget"});
    EXPECT_EQ(log.find("search"), std::string::npos) << log;

    EXPECT_EQ(search("budget", 1).first, std::vector<std::string>{"budget report"});
}

TEST_F(SearchHitsTest, BothHalvesRankOnlyTheRangesEvidence) {
    evidence("budget report", 2'000, {0.9F, 0.3F});
    evidence("quarterly numbers", 3'000, {0.8F, 0.6F});
    // Later, and better by either measure.
    evidence("budget", 9'000, {1.0F, 0.0F});
    for (std::int64_t at = 10'000; at < 15'000; at += 1'000) evidence("holiday photos", at, {1.0F, 0.0F});
    embed_with(models::EmbeddingOutput{.vector = {1.0F, 0.0F}});

    const store::CaptureRange range{.from_ms = 1'000, .to_ms = 5'000};
    EXPECT_EQ(search("budget", 2, range).first, (std::vector<std::string>{"budget report", "quarterly numbers"}));
    EXPECT_EQ(search("budget", 1, range).first, std::vector<std::string>{"budget report"});
    // Without it, a later semantic match ties the later full-text one and is newer.
    EXPECT_EQ(search("budget", 1).first, std::vector<std::string>{"holiday photos"});
}

TEST_F(SearchHitsTest, EveryFailureOfTheSemanticHalfLeavesTheFullTextHitsWithItsLine) {
    evidence("budget report", 2'000, {1.0F, 0.0F});
    evidence("budget draft", 3'000, {1.0F, 0.0F});
    const std::vector<std::string> full_text{"budget draft", "budget report"};

    // No embedding adapter: the job cannot be submitted.
    auto [texts, log] = search("budget");
    EXPECT_EQ(texts, full_text);
    EXPECT_TRUE(has_line(log, "semantic search unavailable; returning FTS results: ")) << log;

    embed_with(std::unexpected(AdapterError::invalid_output("no vector")));
    std::tie(texts, log) = search("budget", 1);
    EXPECT_EQ(texts, std::vector<std::string>{"budget draft"});
    EXPECT_TRUE(has_line(log, "semantic search job ")) << log;
    EXPECT_NE(log.find(" did not complete; returning FTS results: " + AdapterError::invalid_output("no vector").text() +
                       "\n"),
              std::string::npos)
        << log;

    embed_with(models::LlmOutput{.text = "not a vector"});
    std::tie(texts, log) = search("budget");
    EXPECT_EQ(texts, full_text);
    EXPECT_NE(log.find(" returned the wrong output type; returning FTS results\n"), std::string::npos) << log;

    // A stored vector that does not parse fails the scoring.
    embed_with(models::EmbeddingOutput{.vector = {1.0F, 0.0F}});
    auto raw = test_support::open_raw_test_database(data_dir());
    ASSERT_TRUE(raw.exec("UPDATE embeddings SET vector_json = '[0.5,'"));
    std::tie(texts, log) = search("budget");
    EXPECT_EQ(texts, full_text);
    EXPECT_TRUE(has_line(log, "semantic search scoring failed; returning FTS results: invalid embedding: ")) << log;
}

}  // namespace
}  // namespace vantorel::daemon
