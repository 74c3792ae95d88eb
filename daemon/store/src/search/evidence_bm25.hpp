// `evidence_bm25(evidence_fts, sz)`: the full-text table's own bm25 score, computed the same way
// to the last bit, with the document's size taken from the `sz` blob of its `evidence_fts_docsize`
// row, which the ranking statement joins in. The built-in function looks that row up with a
// statement of its own for every match, and under the cipher's memory security each of those
// look-ups locks and unlocks fresh memory: on a term most screens show, that was nearly all of a
// search's time.
// Threading: registered once on each connection as it is opened; then as the connection's own.
#pragma once

#include "vantorel/store/core/database.hpp"

namespace vantorel::store {

StoreResult<void> register_evidence_bm25(Database& db);

}  // namespace vantorel::store
