#include "vantorel/store/search/search_index.hpp"

#include <limits>

#include "core/query.hpp"
#include "search/evidence_hits.hpp"
#include "search/full_text_merge.hpp"
#include "search/full_text_ranking.hpp"
#include "vantorel/common/try.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/common/uuid.hpp"
#include "vantorel/store/core/vault_core.hpp"
#include "vantorel/store/search/embedding_vector.hpp"
#include "vantorel/store/search/index_text.hpp"
#include "vantorel/store/search/match_query.hpp"

namespace vantorel::store {

namespace {

constexpr std::int64_t kOversizedSearchLimit = 20;

constexpr const char* kVectorsSql = "SELECT " VANTOREL_EVIDENCE_HIT_COLUMNS
                                    ", e.vector_json FROM embeddings e JOIN text_evidence te ON te.id = e.evidence_id "
                                    "WHERE e.model_version = ?1 AND te.started_at_ms BETWEEN ?2 AND ?3 "
                                    "ORDER BY te.started_at_ms DESC, te.id ASC";

StoreResult<std::string> insert_evidence_rows(Database& db, const TextEvidence& evidence) {
    std::string id = common::new_uuid_v7();
    VANTOREL_TRY(transaction, Transaction::begin(db));
    VANTOREL_TRY_VOID(execute(db,
                              "INSERT INTO text_evidence (id, session_id, moment_id, audio_segment_id, source, text, "
                              "started_at_ms, ended_at_ms, model_version, layout_json) "
                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                              id, evidence.session_id, evidence.moment_id, evidence.audio_segment_id, evidence.source,
                              evidence.text, evidence.started_at_ms, evidence.ended_at_ms, evidence.model_version,
                              evidence.layout_json));
    VANTOREL_TRY_VOID(
        execute(db, "INSERT INTO evidence_fts (evidence_id, text) VALUES (?1, ?2)", id, index_text(evidence.text)));
    VANTOREL_TRY_VOID(transaction.commit());
    return id;
}

}  // namespace

std::optional<std::string> window_evidence_text(const ActivityContext& context) {
    if (!context.window_title) return std::nullopt;
    std::string text(common::trim_white_space(*context.window_title));
    if (text.empty()) return std::nullopt;
    if (context.url) {
        const std::string_view url = common::trim_white_space(*context.url);
        if (!url.empty()) text.append("\n").append(url);
    }
    return text;
}

StoreResult<bool> SearchIndex::merge_segments() {
    auto w = core_.writer();
    return merge_full_text_lot(w.db(), FullTextMerge::CrowdedLevel);
}

StoreResult<std::string> SearchIndex::insert_text_evidence(const TextEvidence& evidence) {
    auto w = core_.writer();
    return insert_evidence_rows(w.db(), evidence);
}

StoreResult<void> SearchIndex::index_window_title(std::string_view session_id, std::string_view moment_id,
                                                  std::int64_t captured_at_ms, const ActivityContext& context) {
    auto text = window_evidence_text(context);
    if (!text) return {};
    // The check and the insert under one hold of the writer, so two attachments of one title
    // cannot both store it.
    auto w = core_.writer();
    VANTOREL_TRY(recent, query_first(w.db(),
                                     "SELECT 1 FROM text_evidence WHERE session_id = ?1 AND source = ?2 AND text = ?3 "
                                     "AND started_at_ms > ?4 LIMIT 1",
                                     read_int0, session_id, kWindowEvidenceSource, *text,
                                     captured_at_ms - kWindowTitleRepeatMs));
    if (recent) return {};
    TextEvidence evidence{.session_id = std::string(session_id),
                          .moment_id = std::string(moment_id),
                          .source = std::string(kWindowEvidenceSource),
                          .text = std::move(*text),
                          .started_at_ms = captured_at_ms,
                          .model_version = "activity"};
    VANTOREL_TRY_VOID(insert_evidence_rows(w.db(), evidence));
    return {};
}

// A read of this kind is not waited for by a clearing (ReadPool::wait_for_reads_under_way): its
// snapshot may be older than the clearing's deletions, so what it found in a range still withheld
// is dropped here, and when a clearing was through while it read (its range no longer withheld),
// it reads again on a snapshot that no longer holds that range's rows.
template <class Read>
StoreResult<std::vector<SearchHit>> SearchIndex::without_withheld(Read read) {
    const WithheldRanges& withheld = core_.withheld();
    auto r = core_.reader(ReadKind::WithheldAfterwards);
    for (;;) {
        const std::uint64_t releases = withheld.releases();
        VANTOREL_TRY(hits, read(r.db()));
        if (after_reading_) after_reading_();
        if (withheld.any()) {
            std::erase_if(hits, [&](const SearchHit& hit) { return withheld.covers(hit.captured_at_ms); });
        }
        if (withheld.releases() == releases) return hits;
    }
}

StoreResult<std::vector<SearchHit>> SearchIndex::search(std::string_view query, std::uint64_t limit,
                                                        std::optional<CaptureRange> range) {
    const auto expression = match_query(query);
    if (!expression) return std::vector<SearchHit>{};
    if (expression->words > kMaxQueryWords) return std::unexpected(StoreError::query_too_long(kMaxQueryWords));
    return without_withheld([&](Database& db) {
        return ranked_full_text_hits(db, expression->text, limit_parameter(limit, kOversizedSearchLimit), range);
    });
}

StoreResult<std::vector<SearchHit>> SearchIndex::semantic_search(std::span<const float> query,
                                                                 std::string_view model_version, std::uint64_t limit,
                                                                 std::optional<CaptureRange> range) {
    VANTOREL_TRY_VOID(check_embedding(query));
    const CaptureRange bounds = range.value_or(CaptureRange{.from_ms = std::numeric_limits<std::int64_t>::min(),
                                                            .to_ms = std::numeric_limits<std::int64_t>::max()});
    VANTOREL_TRY(hits, without_withheld([&](Database& db) -> StoreResult<std::vector<SearchHit>> {
                     std::vector<SearchHit> similar;
                     VANTOREL_TRY(stmt, prepare_bound(db, kVectorsSql, model_version, bounds.from_ms, bounds.to_ms));
                     while (true) {
                         VANTOREL_TRY(more, stmt.step());
                         if (!more) break;
                         SearchHit hit = read_evidence_hit(stmt);
                         const std::string vector_json = stmt.text(5);
                         VANTOREL_TRY_VOID(stmt.columns_ok());
                         VANTOREL_TRY(stored, embedding_from_json(vector_json));
                         const auto similarity = cosine_similarity(query, stored);
                         if (!similarity || *similarity < kSemanticMinimumSimilarity) continue;
                         hit.score = *similarity;
                         similar.push_back(std::move(hit));
                     }
                     return similar;
                 }));
    sort_hits(hits);
    if (hits.size() > limit) hits.resize(limit);
    return hits;
}

StoreResult<void> SearchIndex::insert_embedding(std::string_view evidence_id, std::span<const float> vector,
                                                std::string_view model_version) {
    VANTOREL_TRY_VOID(check_embedding(vector));
    auto w = core_.writer();
    VANTOREL_TRY_VOID(execute(w.db(),
                              "INSERT OR REPLACE INTO embeddings (evidence_id, vector_json, model_version) "
                              "VALUES (?1, ?2, ?3)",
                              evidence_id, embedding_to_json(vector), model_version));
    return {};
}

}  // namespace vantorel::store
