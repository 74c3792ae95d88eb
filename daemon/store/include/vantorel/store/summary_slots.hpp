// What the vault needs of the summary slots: the vault's slot cut-over instant and the start of
// the local-time slot that holds an instant. Pure apart from the connection read; any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "vantorel/store/database.hpp"
#include "vantorel/store/store_error.hpp"

namespace vantorel::store {

inline constexpr std::int64_t kHalfHourSlotMs = 1'800'000;

// The `vault_meta` value "summary_slot_cutover_ms"; nothing when the vault has none.
StoreResult<std::optional<std::int64_t>> read_summary_slot_cutover(Database& db);

// Start of the local-time slot of `slot_length_ms` that holds `instant_ms`: local minutes
// lowered to a multiple of the slot length, seconds cleared. Falls back to the largest
// multiple of the length not above the instant when local time cannot be formed.
std::int64_t slot_start_for_duration(std::int64_t instant_ms, std::int64_t slot_length_ms);

}  // namespace vantorel::store
