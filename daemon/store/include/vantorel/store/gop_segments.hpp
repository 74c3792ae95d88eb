// The vault's packed AV1 segments: for now the start-up repairs of what an interrupted packer
// left (segments still being written, jobs still pending or running, IVF artifacts no segment
// refers to).
// Threading: safe from any thread; every call blocks.
#pragma once

#include <cstdint>

#include "vantorel/store/artifacts.hpp"
#include "vantorel/store/store_error.hpp"
#include "vantorel/store/vault_core.hpp"

namespace vantorel::store {

class GopSegments {
public:
    GopSegments(VaultCore& core, Artifacts& artifacts) : core_(core), artifacts_(artifacts) {}

    // Detaches and deletes unfinished segments with their artifacts and fails their jobs.
    StoreResult<std::uint64_t> rollback_orphans();
    StoreResult<std::uint64_t> cleanup_unreferenced_artifacts();

private:
    VaultCore& core_;
    Artifacts& artifacts_;
};

}  // namespace vantorel::store
