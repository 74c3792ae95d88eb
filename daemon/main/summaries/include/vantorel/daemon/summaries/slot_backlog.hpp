// Which slots still wait for a language-model card: the "degraded" slots of today and of
// `days` days before it that ended at least three minutes ago. The summariser and the
// `slot_backfill` request both work from this list.
// Threading: blocks (reads day summaries); runs on the blocking pool.
#pragma once

#include <cstdint>
#include <vector>

#include "vantorel/store/core/vault.hpp"

namespace vantorel::daemon {

// A slot is due once it ended this long ago.
inline constexpr std::int64_t kSlotSettleMs = 180'000;

// Slot starts, ascending, without duplicates. A day that cannot be read gives no slots and
// counts as read (the walk ends there when the moments' time bounds cannot be read either); a
// negative `days` reads today alone.
[[nodiscard]] std::vector<std::int64_t> slots_awaiting_t2(store::Vault& vault, std::int64_t capture_interval_ms,
                                                          std::int64_t now_ms, std::int64_t days);

}  // namespace vantorel::daemon
