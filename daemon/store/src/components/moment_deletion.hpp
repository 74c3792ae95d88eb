// The deletion of moments with their artifacts, shared by the moments component and history
// clearing. Blocking; the caller drops derived caches first.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vantorel/store/artifacts/artifacts.hpp"
#include "vantorel/store/core/store_error.hpp"
#include "vantorel/store/core/vault_core.hpp"

namespace vantorel::store {

// The full-text table does not index its evidence ids: an evidence's index row is found through
// the index on the table's own rows (`make_full_text_row_index`), then deleted by its rowid, so a
// deletion reads only the rows it deletes.
// The index rows of the evidence of the moments named in ?1 (a JSON array of ids).
inline constexpr const char* kDeleteIndexRowsOfMoments =
    "DELETE FROM evidence_fts WHERE rowid IN (SELECT id FROM evidence_fts_content WHERE c0 IN "
    "(SELECT id FROM text_evidence WHERE moment_id IN (SELECT value FROM json_each(?1))))";
// The index rows of the transcripts of the audio segment ?1.
inline constexpr const char* kDeleteIndexRowsOfAudioSegment =
    "DELETE FROM evidence_fts WHERE rowid IN (SELECT id FROM evidence_fts_content WHERE c0 IN "
    "(SELECT id FROM text_evidence WHERE audio_segment_id = ?1))";

// Inside the caller's transaction, before the moments named in moment_ids_json (a JSON array)
// and their index rows go: each window title stored on one of them passes, with its index row, to
// the first moment of its session left that shows the same window and that it stood for (captured
// within kWindowTitleRepeatMs of it and before the title was stored again), so those moments
// still match the title.
StoreResult<void> hand_on_window_titles(Database& db, const std::string& moment_ids_json);

// Where the index rows of a range's evidence lie, found in one read of the full-text table, for a
// vault without the index on the table's rows (one too large for its opening to make it): the
// range's moments then go a lot at a time without each lot reading the whole table, and the read
// runs on a read-only connection, so recording goes on meanwhile.
// Index rows are written only together with their evidence, so evidence written after the read
// is the only kind whose rows it does not know; those are looked for apart.
class IndexRowsOfRange {
public:
    // The evidence of the moments captured from from_ms to to_ms (both ends included), read on a
    // read-only connection.
    static StoreResult<IndexRowsOfRange> read(Database& db, std::int64_t from_ms, std::int64_t to_ms);

    // Deletes the index rows of the evidence of the moments named in moment_ids_json (a JSON
    // array), inside the caller's transaction.
    StoreResult<void> delete_rows_of(Database& db, const std::string& moment_ids_json) const;

private:
    // Hashes of the evidence ids read, sorted, each with an index row's rowid, or none for
    // evidence without one. A hash shared by two ids only costs a deletion that finds nothing:
    // each row is deleted by its rowid and evidence id together.
    std::vector<std::pair<std::uint64_t, std::int64_t>> rows_;
};

// Inside the caller's transaction: the rows of every segment no moment refers to any more (its
// file holds nothing but the pictures of moments that are gone), of all of them or only among the
// segments of the JSON array `among`; returns the artifacts whose files go once the transaction
// commits. A file left by a stop before that cannot be read: its key went with its row.
StoreResult<std::vector<std::string>> delete_orphaned_segment_rows(
    Database& db, const std::optional<std::string>& among = std::nullopt);

// The rows of all the given moments in one transaction, their index rows first (the full-text
// table has no foreign key), with the rows of their still, accessibility and thumbnail artifacts
// and of the segments whose last moments they were; the files of those go once that commits. A
// moment that is not there, or any failing statement, leaves all of them in place. Index rows are
// found through `located` when given, else through the index on the full-text table's rows.
StoreResult<void> delete_moments_and_artifacts(VaultCore& core, Artifacts& artifacts,
                                               std::span<const std::string> moment_ids,
                                               const IndexRowsOfRange* located = nullptr);

}  // namespace vantorel::store
