#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "vantorel/store/search/embedding_vector.hpp"
#include "vantorel/store/vault.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::store {
namespace {

class SearchIndexTest : public test_support::VaultTest {
protected:
    void SetUp() override {
        open_vault();
        auto session = vault_->moments().create_session(0);
        ASSERT_TRUE(session) << session.error().text();
        session_ = session->id;
    }

    std::string add_moment(std::int64_t at_ms) {
        auto moment = vault_->moments().insert(session_, at_ms, "image/jpeg", bytes(16));
        if (!moment) throw std::runtime_error(moment.error().text());
        return moment->id;
    }

    std::string add_evidence(std::optional<std::string> moment_id, std::string source, std::string text,
                             std::int64_t at_ms) {
        auto id = vault_->search_index().insert_text_evidence({.session_id = session_,
                                                               .moment_id = std::move(moment_id),
                                                               .source = std::move(source),
                                                               .text = std::move(text),
                                                               .started_at_ms = at_ms,
                                                               .model_version = "test"});
        if (!id) throw std::runtime_error(id.error().text());
        return *id;
    }

    std::vector<SearchHit> search(std::string_view query, std::uint64_t limit = 10) {
        auto hits = vault_->search_index().search(query, limit);
        if (!hits) throw std::runtime_error(hits.error().text());
        return *hits;
    }

    std::string session_;
};

TEST_F(SearchIndexTest, FindsEnglishAndChineseTextAsStored) {
    const auto moment = add_moment(1000);
    add_evidence(moment, "ocr", "Quarterly report draft", 1000);
    add_evidence(moment, "ocr", "東京タワーの写真", 1000);

    const auto english = search("REPORT");
    ASSERT_EQ(english.size(), 1U);
    EXPECT_EQ(english[0].text, "Quarterly report draft");
    EXPECT_EQ(english[0].moment_id, moment);
    EXPECT_GT(english[0].score, 0.0F);

    for (const char* query : {"京タ", "東", "ー", "タワー"}) {
        const auto hits = search(query);
        ASSERT_EQ(hits.size(), 1U) << query;
        EXPECT_EQ(hits[0].text, "東京タワーの写真") << "the stored text, never its indexed form";
    }
    EXPECT_TRUE(search("京東").empty());
    EXPECT_TRUE(search("  ,;  ").empty());
    // Full-text syntax typed by the user is searched as words.
    EXPECT_TRUE(search("report OR missing").empty());
    EXPECT_EQ(search("report NOT").size(), 0U);
}

TEST_F(SearchIndexTest, EqualRanksComeNewestFirstAndTranscriptsTakeTheirSessionsMoment) {
    add_evidence(std::nullopt, "transcript", "budget meeting", 500);  // before any moment
    const auto first = add_moment(1000);
    add_moment(3000);
    add_evidence(std::nullopt, "transcript", "budget meeting", 2000);
    add_evidence(first, "ocr", "budget meeting", 1500);

    const auto hits = search("budget");
    ASSERT_EQ(hits.size(), 3U);
    EXPECT_EQ(hits[0].captured_at_ms, 2000);
    EXPECT_EQ(hits[0].moment_id, first) << "the latest moment at or before the transcript";
    EXPECT_EQ(hits[1].captured_at_ms, 1500);
    EXPECT_EQ(hits[2].captured_at_ms, 500);
    EXPECT_EQ(hits[2].moment_id, "");
    EXPECT_EQ(search("budget", 1).size(), 1U);
}

TEST_F(SearchIndexTest, EvidenceIsNotStoredWhenItsIndexRowFails) {
    add_evidence(std::nullopt, "transcript", "kept", 1);
    exec(
        "DROP TABLE evidence_fts;"
        "CREATE TABLE evidence_fts (evidence_id TEXT, text TEXT CHECK (text NOT LIKE '%refused%'));");

    auto id = vault_->search_index().insert_text_evidence(
        {.session_id = session_, .source = "ocr", .text = "refused text", .started_at_ms = 2, .model_version = "t"});
    ASSERT_FALSE(id);
    EXPECT_TRUE(id.error().text().starts_with("sqlite: ")) << id.error().text();
    EXPECT_EQ(count("SELECT COUNT(*) FROM text_evidence"), 1) << "no evidence row without its index row";
}

TEST_F(SearchIndexTest, WindowTitlesRepeatOnlyAfterTenMinutes) {
    const auto moment = add_moment(0);
    auto index = [&](std::int64_t at_ms, std::optional<std::string> title, std::optional<std::string> url) {
        auto done = vault_->search_index().index_window_title(
            session_, moment, at_ms, {.window_title = std::move(title), .url = std::move(url)});
        ASSERT_TRUE(done) << done.error().text();
    };
    auto windows = [&] { return count("SELECT COUNT(*) FROM text_evidence WHERE source = 'window'"); };

    index(0, "   ", "https://a.example");
    EXPECT_EQ(windows(), 0);
    index(0, "  Inbox  ", " https://mail.example/ ");
    EXPECT_EQ(text("SELECT text FROM text_evidence WHERE source = 'window'"), "Inbox\nhttps://mail.example/");
    index(599'999, "Inbox", "https://mail.example/");
    EXPECT_EQ(windows(), 1);
    index(600'000, "Inbox", "https://mail.example/");
    EXPECT_EQ(windows(), 2);
    index(600'000, "Drafts", "  ");
    EXPECT_EQ(count("SELECT COUNT(*) FROM text_evidence WHERE text = 'Drafts'"), 1) << "no line feed for a blank url";
    EXPECT_EQ(search("Inbox").size(), 2U);
    EXPECT_EQ(text("SELECT model_version FROM text_evidence WHERE text = 'Drafts'"), "activity");
}

TEST_F(SearchIndexTest, SemanticSearchKeepsVectorsFromTheThreshold) {
    const auto moment = add_moment(0);
    const float at_threshold_y = static_cast<float>(std::sqrt(1.0 - 0.72 * 0.72));
    const float below_y = static_cast<float>(std::sqrt(1.0 - 0.719 * 0.719));
    struct Case {
        const char* text;
        std::vector<float> vector;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"same", {2.0F, 0.0F}, true},        {"threshold", {0.72F, at_threshold_y}, true},
        {"below", {0.719F, below_y}, false}, {"orthogonal", {0.0F, 1.0F}, false},
        {"zero", {0.0F, 0.0F}, false},       {"other dimension", {1.0F, 0.0F, 0.0F}, false},
    };
    for (const Case& c : cases) {
        const auto id = add_evidence(moment, "ocr", c.text, 0);
        ASSERT_TRUE(vault_->search_index().insert_embedding(id, c.vector, "e1"));
    }
    const std::vector<float> query = {1.0F, 0.0F};
    auto hits = vault_->search_index().semantic_search(query, "e1", 10);
    ASSERT_TRUE(hits) << hits.error().text();
    std::vector<std::string> texts;
    for (const auto& hit : *hits) texts.push_back(hit.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"same", "threshold"}));
    EXPECT_EQ((*hits)[1].score, kSemanticMinimumSimilarity);

    auto other_model = vault_->search_index().semantic_search(query, "e2", 10);
    ASSERT_TRUE(other_model);
    EXPECT_TRUE(other_model->empty());
    EXPECT_EQ(vault_->search_index().semantic_search(query, "e1", 1)->size(), 1U);
}

TEST_F(SearchIndexTest, EmbeddingsAreCheckedAndReplaced) {
    const auto id = add_evidence(std::nullopt, "ocr", "text", 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const std::vector<float>& bad : {std::vector<float>{}, std::vector<float>{1.0F, nan}}) {
        auto stored = vault_->search_index().insert_embedding(id, bad, "e1");
        ASSERT_FALSE(stored);
        EXPECT_TRUE(stored.error().text().starts_with("invalid embedding: ")) << stored.error().text();
        EXPECT_FALSE(vault_->search_index().semantic_search(bad, "e1", 5));
    }
    ASSERT_TRUE(vault_->search_index().insert_embedding(id, std::vector<float>{0.5F, -0.25F}, "e1"));
    ASSERT_TRUE(vault_->search_index().insert_embedding(id, std::vector<float>{0.1F, 0.2F}, "e1"));
    EXPECT_EQ(text("SELECT group_concat(vector_json) FROM embeddings"), "[0.1,0.2]");

    exec("UPDATE embeddings SET vector_json = '[0.1,'");
    auto broken = vault_->search_index().semantic_search(std::vector<float>{0.1F, 0.2F}, "e1", 5);
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().text().starts_with("invalid embedding: ")) << broken.error().text();
}

}  // namespace
}  // namespace vantorel::store
