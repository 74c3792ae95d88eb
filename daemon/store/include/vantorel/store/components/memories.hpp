// Memories: stored episodes of screen activity (a time range, the place on screen, a summary
// sentence and the fingerprint of the accessibility digest). Insert-only.
// Threading: safe from any thread; every call blocks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vantorel/contract/moment_records.hpp"
#include "vantorel/store/core/store_error.hpp"

namespace vantorel::store {

class VaultCore;

using contract::Memory;

class Memories {
public:
    explicit Memories(VaultCore& core) : core_(core) {}

    // A memory whose id is already stored fails with the database's uniqueness error.
    StoreResult<void> insert(const Memory& memory);
    // The memory that ended last (the greater id among equal ends); none when there is none.
    StoreResult<std::optional<Memory>> latest();
    // The memories that overlap [from_ms, to_ms] (both ends inclusive), in start order.
    StoreResult<std::vector<Memory>> overlapping(std::int64_t from_ms, std::int64_t to_ms, std::uint64_t limit);

private:
    VaultCore& core_;
};

}  // namespace vantorel::store
