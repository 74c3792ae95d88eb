#include "vantorel/store/components/retention.hpp"

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "components/moment_deletion.hpp"
#include "core/query.hpp"
#include "search/full_text_merge.hpp"
#include "vantorel/common/clock.hpp"
#include "vantorel/common/saturating.hpp"
#include "vantorel/common/try.hpp"
#include "vantorel/store/core/schema.hpp"
#include "vantorel/store/core/vault_core.hpp"
#include "vantorel/store/summaries/summary_slots.hpp"

namespace vantorel::store {

namespace {

constexpr std::int64_t kEnvelopeOverheadBytes = 44;
constexpr std::int64_t kMomentsPerPass = 256;

struct RetentionCandidate {
    std::string id;
    std::optional<std::string> image_artifact_id;
    std::optional<std::string> accessibility_artifact_id;
    std::optional<std::string> thumbnail_artifact_id;
    std::int64_t share = 0;
    bool packed = false;
};

// A moment's share of the stored bytes: its own artifacts plus, while no moment of its GOP
// segment is a favourite, an equal part of the segment file among the segment's moments.
constexpr const char* kCandidates = R"sql(
SELECT m.id, m.image_artifact_id, m.accessibility_artifact_id, m.thumbnail_artifact_id,
  COALESCE((SELECT a.byte_length + ?2 FROM artifacts a WHERE a.id = m.image_artifact_id), 0)
  + COALESCE((SELECT a.byte_length + ?2 FROM artifacts a WHERE a.id = m.accessibility_artifact_id), 0)
  + COALESCE((SELECT a.byte_length + ?2 FROM artifacts a WHERE a.id = m.thumbnail_artifact_id), 0)
  + CASE WHEN m.gop_segment_id IS NOT NULL
          AND NOT EXISTS (SELECT 1 FROM moments f WHERE f.gop_segment_id = m.gop_segment_id AND f.is_favorite != 0)
    THEN COALESCE((SELECT a.byte_length + ?2 FROM gop_segments g JOIN artifacts a ON a.id = g.artifact_id
                   WHERE g.id = m.gop_segment_id), 0)
         / MAX(1, (SELECT COUNT(*) FROM moments n WHERE n.gop_segment_id = m.gop_segment_id AND n.is_favorite = 0))
    ELSE 0 END,
  m.gop_segment_id IS NOT NULL
FROM moments m
WHERE m.is_favorite = 0
  AND (EXISTS (SELECT 1 FROM artifacts a WHERE a.id = m.image_artifact_id)
       OR EXISTS (SELECT 1 FROM artifacts a WHERE a.id = m.accessibility_artifact_id)
       OR m.gop_segment_id IS NULL
       OR NOT EXISTS (SELECT 1 FROM moments f WHERE f.gop_segment_id = m.gop_segment_id AND f.is_favorite != 0))
ORDER BY m.captured_at_ms ASC, m.id ASC
LIMIT ?1
)sql";

constexpr const char* kOrphanedAudioSegments =
    "SELECT a.id, a.audio_artifact_id FROM audio_segments a "
    "WHERE NOT EXISTS (SELECT 1 FROM moments m WHERE m.session_id = a.session_id "
    "AND m.captured_at_ms >= a.started_at_ms AND m.captured_at_ms <= a.ended_at_ms)";

// Whether any audio segment was heard at some point from ?1 to ?2, both ends included.
constexpr const char* kAnySpeechOverlapping =
    "SELECT EXISTS (SELECT 1 FROM audio_segments WHERE started_at_ms <= ?2 AND ended_at_ms >= ?1)";

// The audio segments heard at some point from ?1 to ?2, both ends included.
constexpr const char* kAudioSegmentsOverlapping =
    "SELECT id, audio_artifact_id FROM audio_segments WHERE started_at_ms <= ?2 AND ended_at_ms >= ?1";

// A clearing under way is kept in the vault until all of it is done, so that one cut short (the
// daemon killed, the machine off) is finished when the vault is next opened.
constexpr std::string_view kClearingKeyPrefix = kHistoryClearingKeyPrefix;

constexpr const char* kFullSum = "SELECT COALESCE(SUM(byte_length + ?1), 0) FROM artifacts";

// What counts toward the limit, from the running total the schema's triggers keep; a vault
// without its total row is summed in full.
StoreResult<std::int64_t> stored_bytes(Database& db) {
    VANTOREL_TRY(running, query_first(db, Cached{"SELECT stored_bytes FROM artifact_totals WHERE id = 1"}, read_int0));
    if (running) return *running;
    VANTOREL_TRY(summed, query_first(db, kFullSum, read_int0, kEnvelopeOverheadBytes));
    return summed.value_or(0);
}

using common::saturating_add;
using common::saturating_sub;

// Oldest candidates first, until their shares cover the excess; a candidate without a share
// is still taken but ends the list.
std::vector<RetentionCandidate> choose_moments(std::vector<RetentionCandidate> candidates, std::int64_t excess) {
    std::vector<RetentionCandidate> chosen;
    std::int64_t covered = 0;
    for (RetentionCandidate& candidate : candidates) {
        const std::int64_t share = candidate.share;
        chosen.push_back(std::move(candidate));
        covered = saturating_add(covered, std::max<std::int64_t>(share, 0));
        if (share <= 0 || covered >= excess) break;
    }
    return chosen;
}

StoreResult<void> delete_artifact_row(Database& db, const std::string& artifact_id) {
    VANTOREL_TRY_VOID(execute(db, Cached{"DELETE FROM artifacts WHERE id = ?1"}, artifact_id));
    return {};
}

// Inside the caller's transaction: the rows of the audio segments `query` selects (their id and
// audio artifact), their transcripts and those transcripts' index rows; returns the artifacts
// whose files go once the deletion commits.
template <typename... Args>
StoreResult<std::vector<std::string>> delete_audio_segment_rows(Database& db, const char* query, const Args&... args) {
    VANTOREL_TRY(segments, query_rows(
                               db, query,
                               [](Statement& s) {
                                   return std::pair{s.text(0), s.text(1)};
                               },
                               args...));
    std::vector<std::string> files;
    for (const auto& [segment_id, artifact_id] : segments) {
        for (const char* sql : {kDeleteIndexRowsOfAudioSegment, "DELETE FROM audio_segments WHERE id = ?1"}) {
            VANTOREL_TRY_VOID(execute(db, sql, segment_id));
        }
        VANTOREL_TRY_VOID(delete_artifact_row(db, artifact_id));
        files.push_back(artifact_id);
    }
    return files;
}

// A deletion from the full-text table takes its words out of the index's pages at once (the
// schema turns that on), looking for each word in every segment of the index: a row deleted so
// costs, for each segment, about what merging kMergedRowsPerRowAndSegment rows of the whole index
// costs. A clearing of more rows than makes that worth it deletes them as marks instead (their
// words stay in the pages until a merge) and owes one merge of the whole index, whose cost the
// index bounds: at a year of recording an hour costs what its rows cost in place, a day or more
// that one merge.
constexpr std::int64_t kMergedRowsPerRowAndSegment = 128;

StoreResult<bool> deletes_words_in_place(Database& db, std::size_t moments) {
    if (moments == 0) return true;
    // The largest rowid stands for the number of rows, read in one step down the table.
    VANTOREL_TRY(rows, query_first(db, "SELECT MAX(id) FROM evidence_fts_content",
                                   [](Statement& s) { return s.optional_int64(0).value_or(0); }));
    VANTOREL_TRY(segments, query_first(db, "SELECT COUNT(DISTINCT segid) FROM evidence_fts_idx", read_int0));
    // Moments number in the millions and segments in the tens: the product stays far from the limit.
    const std::int64_t looks = static_cast<std::int64_t>(moments) * std::max<std::int64_t>(segments.value_or(1), 1);
    return looks * kMergedRowsPerRowAndSegment <= rows.value_or(0);
}

// Inside the caller's transaction: deletions from now on leave marks, and the merge that takes
// their words out is owed (also to a vault whose process ends before it, Vault::open).
StoreResult<void> owe_full_text_merge(Database& db) {
    VANTOREL_TRY_VOID(execute(db, "INSERT OR REPLACE INTO vault_meta (key, value_int) VALUES (?1, 1)",
                              std::string(kFullTextMergeOwedKey)));
    return db.exec("INSERT INTO evidence_fts (evidence_fts, rank) VALUES ('secure-delete', 0);");
}

// What an index deletion in place leaves: each page of a segment but its first is found through
// a directory row (`evidence_fts_idx`) that holds the shortest start of the page's first word
// telling it from the previous page's last; when that word goes, its start stays. Those starts
// are put right for the pages whose directory start begins one of the words a clearing took:
// each such row then holds its page's first word now (a word the index keeps), still between the
// previous page's last word and that one, so the index finds every word as before.

// The words of the index rows of the range's evidence (of its moments and of the speech heard in
// it), as the index keys them, sorted: tokenized by a table of their own, as the index's are.
StoreResult<std::vector<std::string>> words_of_range(Database& db, std::int64_t from_ms, std::int64_t to_ms) {
    VANTOREL_TRY_VOID(
        db.exec("DROP TABLE IF EXISTS temp.cleared_words; CREATE VIRTUAL TABLE temp.cleared_words USING fts5(text); "
                "CREATE VIRTUAL TABLE temp.cleared_vocabulary USING fts5vocab(temp, cleared_words, row);"));
    const auto words = [&]() -> StoreResult<std::vector<std::string>> {
        VANTOREL_TRY_VOID(execute(
            db,
            "INSERT INTO temp.cleared_words (text) SELECT c1 FROM evidence_fts_content WHERE c0 IN "
            "(SELECT id FROM text_evidence WHERE moment_id IN (SELECT id FROM moments WHERE captured_at_ms >= ?1 AND "
            "captured_at_ms <= ?2) UNION ALL SELECT id FROM text_evidence WHERE audio_segment_id IN (SELECT id FROM "
            "audio_segments WHERE started_at_ms <= ?2 AND ended_at_ms >= ?1))",
            from_ms, to_ms));
        return query_rows(db, "SELECT term FROM temp.cleared_vocabulary ORDER BY term", read_text0);
    }();
    VANTOREL_TRY_VOID(db.exec("DROP TABLE temp.cleared_vocabulary; DROP TABLE temp.cleared_words;"));
    return words;
}

// A byte string, the form the index keys its words and directory starts in.
using IndexKey = std::vector<std::uint8_t>;

// SQLite's variable-length integer at `at`, moving `at` past it; none past the end.
std::optional<std::uint64_t> read_varint(const IndexKey& bytes, std::size_t& at) {
    std::uint64_t value = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= bytes.size()) return std::nullopt;
        const std::uint8_t byte = bytes[at++];
        if (i == 8) return (value << 8) | byte;
        value = (value << 7) | (byte & 0x7f);
        if ((byte & 0x80) == 0) return value;
    }
    return value;
}

// The first word of a leaf page of the index, as the page holds it (its index byte first): the
// page's size of content is in its header, the offset of its first word first in the page's
// footer, and the first word of a page is written whole. None for a page without a word, or one
// that does not read as such.
std::optional<IndexKey> first_word_of_page(const IndexKey& page) {
    if (page.size() < 4) return std::nullopt;
    std::size_t at = (static_cast<std::size_t>(page[2]) << 8) | page[3];
    if (at >= page.size()) return std::nullopt;
    const auto word_at = read_varint(page, at);
    if (!word_at || *word_at >= page.size()) return std::nullopt;
    at = static_cast<std::size_t>(*word_at);
    const auto length = read_varint(page, at);
    if (!length || *length > page.size() - at) return std::nullopt;
    return IndexKey(page.begin() + static_cast<std::ptrdiff_t>(at),
                    page.begin() + static_cast<std::ptrdiff_t>(at + *length));
}

bool starts_with(const IndexKey& key, const IndexKey& start) {
    return key.size() >= start.size() && std::equal(start.begin(), start.end(), key.begin());
}

// Inside the caller's transaction: the directory rows whose start begins one of `words` (the
// words a clearing took, sorted) and no longer begins their page's first word hold that word
// instead. A page's words lie from its row's start up to the next page's: only a page with one of
// `words` in that span can have lost its first word, so only those pages are read. False when
// such a page has no first word to hold or cannot be read: the caller then owes a merge.
StoreResult<bool> mend_page_directory(Database& db, const std::vector<std::string>& words) {
    struct Entry {
        std::int64_t segment = 0;
        IndexKey start;
        std::int64_t page = 0;
    };
    VANTOREL_TRY(entries, query_rows(db, "SELECT segid, term, pgno FROM evidence_fts_idx ORDER BY segid, term",
                                     [](Statement& s) {
                                         return Entry{s.int64(0), s.optional_blob(1).value_or(IndexKey{}), s.int64(2)};
                                     }));
    // Leaf pages' rowids: the segment above the 37 bits of page number, height and list flag.
    constexpr int kSegmentShift = 37;
    // Directory starts open with the index byte '0' of the main index.
    const auto in_main_index = [](const IndexKey& start) { return start.size() >= 2 && start[0] == '0'; };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        if (!in_main_index(entry.start)) continue;
        const std::string start(entry.start.begin() + 1, entry.start.end());
        const auto word = std::lower_bound(words.begin(), words.end(), start);
        if (word == words.end() || !word->starts_with(start)) continue;
        if (i + 1 < entries.size() && entries[i + 1].segment == entry.segment && in_main_index(entries[i + 1].start) &&
            *word >= std::string(entries[i + 1].start.begin() + 1, entries[i + 1].start.end())) {
            continue;
        }
        VANTOREL_TRY(page, query_first(
                               db, Cached{"SELECT block FROM evidence_fts_data WHERE id = ?1"},
                               [](Statement& s) { return s.optional_blob(0).value_or(IndexKey{}); },
                               (entry.segment << kSegmentShift) + (entry.page >> 1)));
        const auto first = page ? first_word_of_page(*page) : std::nullopt;
        if (!first) return false;
        if (starts_with(*first, entry.start)) continue;
        VANTOREL_TRY_VOID(execute(db, "UPDATE evidence_fts_idx SET term = ?3 WHERE segid = ?1 AND term = ?2",
                                  entry.segment, std::span<const std::uint8_t>(entry.start),
                                  std::span<const std::uint8_t>(*first)));
    }
    return true;
}

// Merges the whole index when a merge is owed (a clearing of many rows, or one cut short by an
// older build, which only marked its words deleted), a lot at a time so that other writes go on
// between the lots, until a lot finds nothing left to merge; then deletions take their words out
// at once again. Only the first lot asks for every segment to be merged: asked at every lot, each
// segment written in between (the recording's text) would start the whole merge again. A stop
// between two lots leaves the merge owed.
StoreResult<void> merge_full_text_index_if_owed(VaultCore& core, const std::atomic<bool>& stopping) {
    const std::string owed_key(kFullTextMergeOwedKey);
    VANTOREL_TRY(owed, [&] {
        auto w = core.writer();
        return query_first(w.db(), "SELECT value_int FROM vault_meta WHERE key = ?1", read_int0, owed_key);
    }());
    if (!owed) return {};
    for (FullTextMerge merge = FullTextMerge::WholeIndex;; merge = FullTextMerge::CrowdedLevel) {
        if (stopping.load()) return std::unexpected(StoreError::stopped());
        auto w = core.writer();
        VANTOREL_TRY(merged, merge_full_text_lot(w.db(), merge));
        if (!merged) {
            VANTOREL_TRY(transaction, Transaction::begin(w.db()));
            VANTOREL_TRY_VOID(execute(w.db(), "DELETE FROM vault_meta WHERE key = ?1", owed_key));
            VANTOREL_TRY_VOID(
                w.db().exec("INSERT INTO evidence_fts (evidence_fts, rank) VALUES ('secure-delete', 1);"));
            return transaction.commit();
        }
    }
}

// While a clearing deletes words in place, the writer's page cache holds the index pages its
// rows' words lie in, which the deletion of each row reads again (a page read anew is decrypted
// anew; the default cache holds 2 MB); it is set back to what it was after.
class ClearingPageCache {
public:
    explicit ClearingPageCache(VaultCore& core) : core_(core) {
        auto w = core_.writer();
        previous_size_ = query_first(w.db(), "PRAGMA cache_size", read_int0).value_or(std::nullopt);
        if (previous_size_) (void)set(w.db(), kClearingSize);
    }
    ~ClearingPageCache() {
        if (!previous_size_) return;
        auto w = core_.writer();
        (void)set(w.db(), *previous_size_);
    }
    ClearingPageCache(const ClearingPageCache&) = delete;
    ClearingPageCache& operator=(const ClearingPageCache&) = delete;

private:
    // 128 MiB: a negative size counts KiB.
    static constexpr std::int64_t kClearingSize = -128 * 1024;
    static StoreResult<void> set(Database& db, std::int64_t size) {
        const std::string pragma = "PRAGMA cache_size = " + std::to_string(size) + ";";
        return db.exec(pragma.c_str());
    }

    VaultCore& core_;
    std::optional<std::int64_t> previous_size_;
};

// The write-ahead log keeps the pages as they were before a deletion until later writes happen
// to reuse its space: the log is copied into the database and emptied, as far as the readers of
// the moment allow. A reader whose snapshot is older keeps the log's later part: the checkpoint
// does not wait for it, which would hold the writer, and the clearing's answer, for as long as
// the busy timeout; the log's next checkpoints copy the rest.
StoreResult<void> empty_write_ahead_log(VaultCore& core) {
    auto w = core.writer();
    VANTOREL_TRY(timeout, query_first(w.db(), "PRAGMA busy_timeout", read_int0));
    VANTOREL_TRY_VOID(w.db().exec("PRAGMA busy_timeout = 0;"));
    const auto emptied = query_first(w.db(), "PRAGMA wal_checkpoint(TRUNCATE)", read_int0);
    const std::string restore = "PRAGMA busy_timeout = " + std::to_string(timeout.value_or(0)) + ";";
    VANTOREL_TRY_VOID(w.db().exec(restore.c_str()));
    if (!emptied) return std::unexpected(emptied.error());
    return {};
}

}  // namespace

StoreResult<void> Retention::set_storage_limit_bytes(std::uint64_t limit) {
    const std::uint64_t previous = storage_limit_bytes_.exchange(limit);
    auto retained = enforce();
    if (!retained) storage_limit_bytes_.store(previous);
    return retained;
}

StoreResult<void> Retention::enforce() {
    std::optional<DerivedCachesInvalidation> invalidation;
    // A stop between passes leaves the rest to the next opening's.
    for (bool first = true; first || !stopping_.load(); first = false) {
        auto deleted_any = pass(invalidation);
        if (!deleted_any) return std::unexpected(deleted_any.error());
        if (!*deleted_any) return {};
    }
    return {};
}

StoreResult<bool> Retention::pass(std::optional<DerivedCachesInvalidation>& invalidation) {
    const std::int64_t limit = clamp_to_int64(storage_limit_bytes_.load());
    std::vector<std::string> moment_files;
    std::vector<std::string> segment_files;
    std::vector<std::string> audio_files;
    std::size_t deleted_moments = 0;
    bool took_packed = false;
    {
        auto w = core_.writer();
        auto total = stored_bytes(w.db());
        if (!total) return std::unexpected(total.error());
        const std::int64_t excess = saturating_sub(*total, limit);
        if (excess <= 0) return false;
        if (!invalidation) invalidation.emplace(core_);

        auto transaction = Transaction::begin(w.db());
        if (!transaction) return std::unexpected(transaction.error());
        auto candidates = query_rows(
            w.db(), Cached{kCandidates},
            [](Statement& s) {
                return RetentionCandidate{s.text(0),          s.optional_text(1), s.optional_text(2),
                                          s.optional_text(3), s.int64(4),         s.int64(5) != 0};
            },
            kMomentsPerPass, kEnvelopeOverheadBytes);
        if (!candidates) return std::unexpected(candidates.error());

        const std::vector<RetentionCandidate> chosen = choose_moments(std::move(*candidates), excess);
        // The index rows of all chosen moments in one statement.
        nlohmann::json chosen_ids = nlohmann::json::array();
        for (const RetentionCandidate& moment : chosen) chosen_ids.push_back(moment.id);
        VANTOREL_TRY_VOID(hand_on_window_titles(w.db(), chosen_ids.dump()));
        VANTOREL_TRY_VOID(execute(w.db(), kDeleteIndexRowsOfMoments, chosen_ids.dump()));
        for (const RetentionCandidate& moment : chosen) {
            for (const Cached sql :
                 {Cached{"DELETE FROM gop_frames WHERE moment_id = ?1"}, Cached{"DELETE FROM moments WHERE id = ?1"}}) {
                VANTOREL_TRY_VOID(execute(w.db(), sql, moment.id));
            }
            for (const auto& artifact :
                 {moment.image_artifact_id, moment.accessibility_artifact_id, moment.thumbnail_artifact_id}) {
                if (!artifact) continue;
                VANTOREL_TRY_VOID(delete_artifact_row(w.db(), *artifact));
                moment_files.push_back(*artifact);
            }
            took_packed = took_packed || moment.packed;
            ++deleted_moments;
        }

        auto segments = delete_orphaned_segment_rows(w.db());
        if (!segments) return std::unexpected(segments.error());
        segment_files = std::move(*segments);

        auto audio = delete_audio_segment_rows(w.db(), kOrphanedAudioSegments);
        if (!audio) return std::unexpected(audio.error());
        audio_files = std::move(*audio);
        VANTOREL_TRY_VOID(transaction->commit());
    }
    if (took_packed) core_.packed_moments_left();
    artifacts_.remove_files(moment_files);
    artifacts_.remove_files(segment_files);
    artifacts_.remove_files(audio_files);
    return deleted_moments > 0 || !segment_files.empty() || !audio_files.empty();
}

StoreResult<std::optional<StoredBytesDrift>> Retention::reconcile_stored_bytes() {
    auto w = core_.writer();
    auto transaction = Transaction::begin(w.db());
    if (!transaction) return std::unexpected(transaction.error());
    VANTOREL_TRY(summed, query_first(w.db(), kFullSum, read_int0, kEnvelopeOverheadBytes));
    VANTOREL_TRY(running, query_first(w.db(), "SELECT stored_bytes FROM artifact_totals WHERE id = 1", read_int0));
    const std::int64_t sum = summed.value_or(0);
    if (running == sum) return std::optional<StoredBytesDrift>{};
    VANTOREL_TRY_VOID(execute(w.db(),
                              "INSERT INTO artifact_totals (id, stored_bytes) VALUES (1, ?1) "
                              "ON CONFLICT(id) DO UPDATE SET stored_bytes = excluded.stored_bytes",
                              sum));
    VANTOREL_TRY_VOID(transaction->commit());
    return std::optional<StoredBytesDrift>{StoredBytesDrift{running, sum}};
}

bool Retention::overlaps_cleared_history(std::int64_t from_ms, std::int64_t to_ms) const {
    const common::LockGuard lock(cleared_mutex_);
    return std::ranges::any_of(cleared_ranges_,
                               [&](const auto& range) { return from_ms <= range.second && to_ms >= range.first; });
}

StoreResult<std::uint64_t> Retention::delete_history(std::int64_t from_ms, std::int64_t to_ms) {
    return clear_range(from_ms, to_ms, false);
}

StoreResult<std::vector<std::pair<std::int64_t, std::int64_t>>> Retention::kept_clearings() {
    VANTOREL_TRY(kept, [&] {
        auto w = core_.writer();
        return query_rows(
            w.db(), "SELECT key, value_int FROM vault_meta WHERE substr(key, 1, ?1) = ?2",
            [](Statement& s) {
                return std::pair{s.text(0), s.int64(1)};
            },
            static_cast<std::int64_t>(kClearingKeyPrefix.size()), std::string(kClearingKeyPrefix));
    }());
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    for (const auto& [key, to_ms] : kept) {
        try {
            ranges.emplace_back(std::stoll(key.substr(kClearingKeyPrefix.size())), to_ms);
        } catch (const std::exception&) {
            continue;  // not a key this vault writes
        }
    }
    return ranges;
}

StoreResult<void> Retention::withhold_interrupted_clearings() {
    VANTOREL_TRY(ranges, kept_clearings());
    const std::int64_t now_ms = common::now_ms();
    for (const auto& [from_ms, to_ms] : ranges) {
        // One kept with an end past the clock's reading now (the clock was set back since it
        // began) is finished before anything is recorded: what is recorded from now on falls in
        // its range, and must neither be withheld nor go with it. One that fails is withheld and
        // left to finish_interrupted_clearings().
        if (to_ms > now_ms && clear_range(from_ms, to_ms, true)) continue;
        core_.withheld().withhold(from_ms, to_ms);
    }
    if (!ranges.empty()) core_.invalidate_derived_caches();
    return {};
}

StoreResult<std::uint64_t> Retention::finish_interrupted_clearings() {
    VANTOREL_TRY(ranges, kept_clearings());
    std::uint64_t deleted = 0;
    for (const auto& [from_ms, to_ms] : ranges) {
        VANTOREL_TRY(finished, clear_range(from_ms, to_ms, true));
        deleted += finished;
    }
    return deleted;
}

// One clearing of delete_history, phase by phase. Each phase fails the whole clearing, which stays
// kept (and its range withheld) for the next opening to finish.
class Retention::Clearing {
public:
    Clearing(Retention& retention, std::int64_t from_ms, std::int64_t to_ms, bool resumed)
        : retention_(retention),
          core_(retention.core_),
          invalidation_(core_),
          from_ms_(from_ms),
          to_ms_(to_ms),
          // What arrives late was recorded before the clearing: a range that runs on past it (the
          // rest of today) takes nothing recorded after it.
          cleared_to_ms_(std::min(to_ms, common::now_ms())),
          pending_key_(std::string(kClearingKeyPrefix) + std::to_string(from_ms)),
          resumed_(resumed) {}
    Clearing(const Clearing&) = delete;
    Clearing& operator=(const Clearing&) = delete;

    StoreResult<std::uint64_t> run() {
        if (to_ms_ < from_ms_) return 0;
        if (cleared_to_ms_ >= from_ms_) VANTOREL_TRY_VOID(withhold_range());
        VANTOREL_TRY_VOID(select_moments());
        VANTOREL_TRY_VOID(choose_how_words_go());
        VANTOREL_TRY_VOID(delete_moments());
        VANTOREL_TRY_VOID(delete_speech());
        VANTOREL_TRY_VOID(delete_memories_and_summaries());
        VANTOREL_TRY_VOID(delete_counted_terms());
        VANTOREL_TRY_VOID(take_words_out_of_index());
        VANTOREL_TRY_VOID(finish());
        return moments_.size();
    }

private:
    // Kept until the clearing is through, up to the moment it began (a later clearing of the same
    // start reaches the later end). Nothing of the range shows from now on, nor anything derived
    // from it and cached; a read that began before is let end before anything goes, so it never
    // sees part of the range.
    StoreResult<void> withhold_range() {
        {
            // Only what is recorded while a clearing runs can arrive late, so a few ranges suffice.
            constexpr std::size_t kClearedRangesKept = 16;
            const common::LockGuard lock(retention_.cleared_mutex_);
            auto& cleared = retention_.cleared_ranges_;
            if (cleared.size() == kClearedRangesKept) cleared.erase(cleared.begin());
            cleared.emplace_back(from_ms_, cleared_to_ms_);
        }
        {
            auto w = core_.writer();
            VANTOREL_TRY_VOID(execute(w.db(),
                                      "INSERT INTO vault_meta (key, value_int) VALUES (?1, ?2) ON CONFLICT(key) "
                                      "DO UPDATE SET value_int = MAX(value_int, excluded.value_int)",
                                      pending_key_, cleared_to_ms_));
        }
        core_.withheld().withhold(from_ms_, cleared_to_ms_);
        core_.read_pool().wait_for_reads_under_way();
        core_.invalidate_derived_caches();
        return {};
    }

    StoreResult<void> select_moments() {
        auto w = core_.writer();
        VANTOREL_TRY(moments,
                     query_rows(w.db(), "SELECT id FROM moments WHERE captured_at_ms >= ?1 AND captured_at_ms <= ?2",
                                read_text0, from_ms_, to_ms_));
        moments_ = std::move(moments);
        return {};
    }

    // How the range's words leave the index's pages: in place, with the page directory mended
    // after, or as marks that one merge of the whole index takes out. A clearing cut short may
    // have taken rows before it mended the directory, and their words are not known any more: it
    // is merged out. Without the index on the full-text table's rows, the words cannot be read
    // without reading every row's text.
    StoreResult<void> choose_how_words_go() {
        {
            auto w = core_.writer();
            VANTOREL_TRY(row_index, has_full_text_row_index(w.db()));
            VANTOREL_TRY(cheap, deletes_words_in_place(w.db(), moments_.size()));
            VANTOREL_TRY(speech, query_first(w.db(), kAnySpeechOverlapping, read_int0, from_ms_, to_ms_));
            if (row_index && cheap && !resumed_) {
                VANTOREL_TRY(words, words_of_range(w.db(), from_ms_, to_ms_));
                words_in_place_ = std::move(words);
            } else if (resumed_ || !moments_.empty() || speech.value_or(0) != 0) {
                VANTOREL_TRY(transaction, Transaction::begin(w.db()));
                VANTOREL_TRY_VOID(owe_full_text_merge(w.db()));
                VANTOREL_TRY_VOID(transaction.commit());
            }
        }
        if (words_in_place_) page_cache_.emplace(core_);
        return {};
    }

    // A pass's worth of moments at a time, each lot in one transaction: a whole lot stays when one
    // of its moments cannot be deleted, and recording goes on between the lots.
    StoreResult<void> delete_moments() {
        if (moments_.empty()) return {};
        // A vault without the index on the full-text table's rows has the table read once for the
        // whole range, on a read-only connection, so that no lot reads it whole.
        VANTOREL_TRY(located, [&]() -> StoreResult<std::optional<IndexRowsOfRange>> {
            auto r = core_.reader();
            VANTOREL_TRY(row_index, has_full_text_row_index(r.db()));
            if (row_index) return std::nullopt;
            return IndexRowsOfRange::read(r.db(), from_ms_, to_ms_);
        }());
        constexpr auto kLot = static_cast<std::size_t>(kMomentsPerPass);
        for (std::size_t at = 0; at < moments_.size(); at += kLot) {
            if (at > 0 && retention_.before_next_lot_) retention_.before_next_lot_();
            // Stopped between two lots, the clearing stays kept, and withheld, for the next opening.
            if (at > 0 && retention_.stopping_.load()) return std::unexpected(StoreError::stopped());
            const auto lot = std::span(moments_).subspan(at, std::min(kLot, moments_.size() - at));
            // A segment whose moments all went holds nothing but their pictures: it goes with the
            // lot that takes the last of them.
            VANTOREL_TRY_VOID(
                delete_moments_and_artifacts(core_, retention_.artifacts_, lot, located ? &*located : nullptr));
        }
        return {};
    }

    // What was said in the range goes with what was shown: every audio segment heard in it, with
    // its transcripts.
    StoreResult<void> delete_speech() {
        std::vector<std::string> files;
        {
            auto w = core_.writer();
            VANTOREL_TRY(transaction, Transaction::begin(w.db()));
            VANTOREL_TRY(rows, delete_audio_segment_rows(w.db(), kAudioSegmentsOverlapping, from_ms_, to_ms_));
            VANTOREL_TRY_VOID(transaction.commit());
            files = std::move(rows);
        }
        retention_.artifacts_.remove_files(files);
        return {};
    }

    StoreResult<void> delete_memories_and_summaries() {
        for (const char* sql : {"DELETE FROM memories WHERE start_ms <= ?2 AND end_ms >= ?1",
                                "DELETE FROM slot_summaries WHERE slot_start_ms <= ?2 AND slot_end_ms > ?1"}) {
            auto w = core_.writer();
            VANTOREL_TRY_VOID(execute(w.db(), sql, from_ms_, to_ms_));
        }
        return {};
    }

    // The counted lines and words last seen in a slot that overlaps the range (no slot is longer
    // than half an hour): those seen again later stay, being shown outside it too.
    StoreResult<void> delete_counted_terms() {
        auto w = core_.writer();
        VANTOREL_TRY_VOID(execute(w.db(), "DELETE FROM text_df WHERE last_seen_ms <= ?2 AND last_seen_ms > ?1",
                                  common::saturating_sub(from_ms_, kHalfHourSlotMs), to_ms_));
        return {};
    }

    // Nothing of the range is left to read in the index's pages or the log's: the deletions took
    // its words out of the pages and the directory is mended, or the merge they owe does now.
    StoreResult<void> take_words_out_of_index() {
        if (words_in_place_ && !words_in_place_->empty()) {
            auto w = core_.writer();
            VANTOREL_TRY(transaction, Transaction::begin(w.db()));
            VANTOREL_TRY(mended, mend_page_directory(w.db(), *words_in_place_));
            if (!mended) VANTOREL_TRY_VOID(owe_full_text_merge(w.db()));
            VANTOREL_TRY_VOID(transaction.commit());
        }
        page_cache_.reset();
        return merge_full_text_index_if_owed(core_, retention_.stopping_);
    }

    StoreResult<void> finish() {
        {
            // Through for any clearing of this start that ends within the range just taken, also
            // one kept with an end past the clock's reading now (the clock was set back since it
            // began).
            auto w = core_.writer();
            VANTOREL_TRY_VOID(
                execute(w.db(), "DELETE FROM vault_meta WHERE key = ?1 AND value_int <= ?2", pending_key_, to_ms_));
            core_.withheld().release(from_ms_, to_ms_);
        }
        return empty_write_ahead_log(core_);
    }

    Retention& retention_;
    VaultCore& core_;
    const DerivedCachesInvalidation invalidation_;
    const std::int64_t from_ms_;
    const std::int64_t to_ms_;
    const std::int64_t cleared_to_ms_;
    const std::string pending_key_;
    const bool resumed_;
    std::vector<std::string> moments_;
    std::optional<std::vector<std::string>> words_in_place_;
    std::optional<ClearingPageCache> page_cache_;
};

StoreResult<std::uint64_t> Retention::clear_range(std::int64_t from_ms, std::int64_t to_ms, bool resumed) {
    return Clearing(*this, from_ms, to_ms, resumed).run();
}

}  // namespace vantorel::store
