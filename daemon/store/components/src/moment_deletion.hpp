// The deletion of one moment with its artifacts, shared by the moments component and history
// clearing. Blocking; the caller drops derived caches first.
#pragma once

#include <string_view>

#include "vantorel/store/artifacts/artifacts.hpp"
#include "vantorel/store/core/store_error.hpp"
#include "vantorel/store/core/vault_core.hpp"

namespace vantorel::store {

// Whether the moment's full-text rows are still to be deleted, or were deleted with those of
// other moments in one statement (the table does not index evidence ids, so each deletion by
// evidence id reads the whole table).
enum class IndexRows : bool { Included, AlreadyDeleted };

StoreResult<void> delete_moment_and_artifacts(VaultCore& core, Artifacts& artifacts, std::string_view moment_id,
                                              IndexRows index_rows = IndexRows::Included);

}  // namespace vantorel::store
