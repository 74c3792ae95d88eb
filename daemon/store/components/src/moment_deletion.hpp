// The deletion of moments with their artifacts, shared by the moments component and history
// clearing. Blocking; the caller drops derived caches first.
#pragma once

#include <span>
#include <string>

#include "vantorel/store/artifacts/artifacts.hpp"
#include "vantorel/store/core/store_error.hpp"
#include "vantorel/store/core/vault_core.hpp"

namespace vantorel::store {

// The index rows of the moments named in ?1 (a JSON array of ids), in one statement: the evidence
// ids are not indexed in the full-text table, so each such deletion reads the whole table.
inline constexpr const char* kDeleteIndexRowsOfMoments =
    "DELETE FROM evidence_fts WHERE evidence_id IN (SELECT id FROM text_evidence "
    "WHERE moment_id IN (SELECT value FROM json_each(?1)))";

// The rows of all the given moments in one transaction, their index rows first (the full-text
// table has no foreign key), then their still, accessibility and thumbnail artifacts. A moment
// that is not there, or any failing statement, leaves all of them in place.
StoreResult<void> delete_moments_and_artifacts(VaultCore& core, Artifacts& artifacts,
                                               std::span<const std::string> moment_ids);

}  // namespace vantorel::store
