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

// Inside the caller's transaction: the rows of every segment no moment refers to any more (its
// file holds nothing but the pictures of moments that are gone), of all of them or only among the
// segments of the JSON array `among`; returns the artifacts whose files go once the transaction
// commits. A file left by a stop before that cannot be read: its key went with its row.
StoreResult<std::vector<std::string>> delete_orphaned_segment_rows(
    Database& db, const std::optional<std::string>& among = std::nullopt);

// The rows of all the given moments in one transaction, their index rows first (the full-text
// table has no foreign key), with the rows of their still, accessibility and thumbnail artifacts
// and of the segments whose last moments they were; the files of those go once that commits. A
// moment that is not there, or any failing statement, leaves all of them in place.
StoreResult<void> delete_moments_and_artifacts(VaultCore& core, Artifacts& artifacts,
                                               std::span<const std::string> moment_ids);

}  // namespace vantorel::store
