// Memories: stored episodes of screen activity (a time range, the place on screen, a summary
// sentence and the fingerprint of the accessibility digest). Insert-only.
// Threading: safe from any thread; every call blocks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vantorel/store/core/store_error.hpp"

namespace vantorel::store {

class VaultCore;

struct Memory {
    std::string id;
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    std::optional<std::string> moment_id;
    std::optional<std::string> application_name;
    std::optional<std::string> bundle_identifier;
    std::optional<std::string> window_title;
    std::optional<std::string> url;
    std::optional<std::string> document;
    std::string summary;
    std::string fingerprint;

    bool operator==(const Memory&) const = default;
};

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
