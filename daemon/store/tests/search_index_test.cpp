#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vantorel/store/core/read_pool.hpp"
#include "vantorel/store/core/vault.hpp"
#include "vantorel/store/search/embedding_vector.hpp"
#include "vantorel/store/search/index_text.hpp"
#include "vantorel/store/search/match_query.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::store {
namespace {

class SearchIndexTest : public test_support::SessionVaultTest {
protected:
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

    std::vector<SearchHit> search(std::string_view query, std::uint64_t limit = 10,
                                  std::optional<CaptureRange> range = std::nullopt) {
        auto hits = vault_->search_index().search(query, limit, range);
        if (!hits) throw std::runtime_error(hits.error().text());
        return *hits;
    }

    // Evidence and index rows written directly, in one transaction; `id` may sort anywhere.
    void add_indexed_row(const std::string& id, const std::string& text, std::int64_t at_ms) {
        auto evidence = raw().prepare(
            "INSERT INTO text_evidence (id, session_id, source, text, started_at_ms, model_version) "
            "VALUES (?1, ?2, 'ocr', ?3, ?4, 'test')");
        ASSERT_TRUE(evidence) << evidence.error().text();
        evidence->bind_all(id, session_, text, at_ms);
        ASSERT_TRUE(evidence->run());
        add_index_row(id, text);
    }
    void add_index_row(const std::string& evidence_id, const std::string& text) {
        auto index = raw().prepare("INSERT INTO evidence_fts (evidence_id, text) VALUES (?1, ?2)");
        ASSERT_TRUE(index) << index.error().text();
        index->bind_all(evidence_id, index_text(text));
        ASSERT_TRUE(index->run());
    }

    // What one statement ranking every match (in the range, if one is given) with its evidence row
    // gives.
    std::vector<SearchHit> one_statement_search(std::string_view expression, std::int64_t limit,
                                                std::optional<CaptureRange> range = std::nullopt) {
        auto stmt = raw().prepare(
            "SELECT COALESCE(te.moment_id, (SELECT m.id FROM moments m WHERE m.session_id = te.session_id "
            "AND m.captured_at_ms <= te.started_at_ms ORDER BY m.captured_at_ms DESC, m.id ASC LIMIT 1), ''), "
            "te.session_id, te.started_at_ms, te.source, te.text, bm25(evidence_fts) FROM evidence_fts "
            "JOIN text_evidence te ON te.id = evidence_fts.evidence_id WHERE evidence_fts MATCH ?1 "
            "AND te.started_at_ms BETWEEN ?3 AND ?4 "
            "ORDER BY bm25(evidence_fts), te.started_at_ms DESC, te.id ASC LIMIT ?2");
        if (!stmt) throw std::runtime_error(stmt.error().text());
        const CaptureRange bounds = range.value_or(CaptureRange{.from_ms = std::numeric_limits<std::int64_t>::min(),
                                                                .to_ms = std::numeric_limits<std::int64_t>::max()});
        stmt->bind_all(expression, limit, bounds.from_ms, bounds.to_ms);
        std::vector<SearchHit> hits;
        while (*stmt->step()) {
            hits.push_back({.moment_id = stmt->text(0),
                            .session_id = stmt->text(1),
                            .captured_at_ms = stmt->int64(2),
                            .source = stmt->text(3),
                            .text = stmt->text(4),
                            .score = -static_cast<float>(stmt->real(5))});
        }
        return hits;
    }

    // The pages the vault's read connections asked their caches for since the last call, read or
    // found there alike: what a search read, whichever connection it ran on.
    std::int64_t pages_asked_for() {
        ReadPool& pool = vault_->read_pool();
        std::vector<ReadPool::Guard> connections;
        for (std::size_t i = 0; i < ReadPool::kSize; ++i) connections.push_back(pool.get());
        std::int64_t pages = 0;
        for (ReadPool::Guard& connection : connections) {
            for (const int counter : {SQLITE_DBSTATUS_CACHE_HIT, SQLITE_DBSTATUS_CACHE_MISS}) {
                int current = 0;
                int highest = 0;
                sqlite3_db_status(connection.db().handle(), counter, &current, &highest, 1);
                pages += current;
            }
        }
        return pages;
    }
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

// Thousands of matches, so the ranking prunes, with ties at every level: rows of one text shape
// have equal bm25, starts repeat, and neither the ids nor the starts follow the order in which
// the rows were indexed. Each text ends in a word of its own, so the order is visible in the hits.
// A range holds a share of the matches as small as one start in forty, or none, so the ranking
// must look past the best matches of all time to fill the limit from it.
TEST_F(SearchIndexTest, RanksExactlyAsOneStatementOverEveryMatchWouldAcrossTies) {
    const std::vector<std::string> shapes = {"budget", "budget report", "budget report draft", "budget budget notes",
                                             "notes only"};
    std::mt19937 rng(7);
    exec("BEGIN");
    for (std::uint32_t row = 0; row < 3000; ++row) {
        // Multiplying by an odd constant permutes 32-bit values: unique ids in scrambled order.
        const std::string id = fmt::format("ev-{:08x}", row * 2654435761U);
        add_indexed_row(id, fmt::format("{} w{}", shapes[rng() % shapes.size()], row), (rng() % 40) * 1000);
    }
    exec("COMMIT");

    for (const char* query : {"budget", "report draft", "notes"}) {
        for (const std::int64_t limit : {1, 7, 100, 3000}) {
            const auto expected = one_statement_search(match_query(query)->text, limit);
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(search(query, static_cast<std::uint64_t>(limit)), expected) << query << " limit " << limit;
            for (const CaptureRange range : {CaptureRange{5000, 5000}, CaptureRange{3000, 12'000},
                                             CaptureRange{0, 39'000}, CaptureRange{100'000, 200'000}}) {
                EXPECT_EQ(search(query, static_cast<std::uint64_t>(limit), range),
                          one_statement_search(match_query(query)->text, limit, range))
                    << query << " limit " << limit << " from " << range.from_ms << " to " << range.to_ms;
            }
        }
    }
}

// A word that thousands of rows hold, searched in a range of a few of them, is ranked over the
// range's own index rows: the search reads a small share of what ranking every match reads, and
// finds what one statement over every match in the range finds.
TEST_F(SearchIndexTest, AFrequentWordInAShortRangeIsRankedOverTheRangesOwnRows) {
    exec("BEGIN");
    for (int row = 0; row < 4000; ++row) add_indexed_row(fmt::format("ev-{:05}", row), "budget notes", row * 1000);
    exec("COMMIT");
    const CaptureRange short_range{.from_ms = 2'000'000, .to_ms = 2'009'000};
    (void)pages_asked_for();
    const auto everything = search("budget", 10);
    const std::int64_t pages_of_everything = pages_asked_for();
    const auto in_range = search("budget", 10, short_range);
    const std::int64_t pages_of_range = pages_asked_for();
    ASSERT_EQ(everything.size(), 10u);
    EXPECT_EQ(in_range, one_statement_search(match_query("budget")->text, 10, short_range));
    EXPECT_EQ(in_range.size(), 10u);
    EXPECT_LT(pages_of_range * 10, pages_of_everything)
        << pages_of_range << " pages for the range, " << pages_of_everything << " for every match";
}

// The ranking computes bm25 itself from the joined document sizes; it must agree with the
// full-text table's own bm25 to the last bit, for single and several phrases, multi-word phrases,
// prefixes and documents of very different lengths.
TEST_F(SearchIndexTest, TheRankingsBm25IsTheIndexsOwnToTheLastBit) {
    std::mt19937 rng(11);
    const std::vector<std::string> words = {"budget", "report", "draft", "notes", "meeting", "東京タワー"};
    exec("BEGIN");
    for (int row = 0; row < 400; ++row) {
        std::string text;
        for (std::uint32_t i = 0, n = 1 + rng() % (row % 7 == 0 ? 300 : 12); i < n; ++i)
            text += words[rng() % words.size()] + " ";
        add_indexed_row(fmt::format("ev-{:03}", row), text, row);
    }
    exec("COMMIT");
    for (const char* query : {"budget", "report draft", "budget-report", "東京", "東", "notes meeting draft"}) {
        auto own = raw().prepare(
            "SELECT rowid, bm25(evidence_fts) FROM evidence_fts WHERE evidence_fts MATCH ?1 ORDER BY rowid");
        auto ranking = raw().prepare(
            "SELECT evidence_fts.rowid, evidence_bm25(evidence_fts, d.sz) FROM evidence_fts "
            "LEFT JOIN evidence_fts_docsize d ON d.id = evidence_fts.rowid WHERE evidence_fts MATCH ?1 "
            "ORDER BY evidence_fts.rowid");
        ASSERT_TRUE(own && ranking);
        own->bind(1, match_query(query)->text);
        ranking->bind(1, match_query(query)->text);
        std::size_t rows = 0;
        while (*own->step()) {
            ASSERT_TRUE(*ranking->step()) << query;
            ASSERT_EQ(ranking->int64(0), own->int64(0)) << query;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(ranking->real(1)), std::bit_cast<std::uint64_t>(own->real(1)))
                << query << " row " << own->int64(0);
            ++rows;
        }
        EXPECT_FALSE(*ranking->step()) << query;
        EXPECT_GT(rows, 0U) << query;
    }

    // A match whose document size is gone is an error, as with the index's own bm25, not a score.
    exec("DELETE FROM evidence_fts_docsize WHERE id = (SELECT MIN(id) FROM evidence_fts_docsize)");
    EXPECT_FALSE(vault_->search_index().search("budget", 10));
}

TEST_F(SearchIndexTest, AnIndexRowWithoutItsEvidenceIsPassedOver) {
    for (int row = 0; row < 30; ++row) add_indexed_row(fmt::format("ev-{:02}", row), "budget report", row);
    // The best match of all, but nothing to show for it.
    add_index_row("gone", "budget");

    for (const std::int64_t limit : {1, 5}) {
        const auto hits = search("budget", static_cast<std::uint64_t>(limit));
        EXPECT_EQ(hits, one_statement_search(match_query("budget")->text, limit));
        ASSERT_EQ(hits.size(), static_cast<std::size_t>(limit));
        EXPECT_EQ(hits[0].captured_at_ms, 29);
    }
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
