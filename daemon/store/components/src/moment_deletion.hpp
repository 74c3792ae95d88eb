// The deletion of one moment with its artifacts, shared by the moments component and history
// clearing. Blocking; the caller drops derived caches first.
#pragma once

#include <string_view>

#include "vantorel/store/artifacts/artifacts.hpp"
#include "vantorel/store/core/store_error.hpp"
#include "vantorel/store/core/vault_core.hpp"

namespace vantorel::store {

StoreResult<void> delete_moment_and_artifacts(VaultCore& core, Artifacts& artifacts, std::string_view moment_id);

}  // namespace vantorel::store
