// The command-line client's slot requests: `slot_prompt` (the exact texts a run
// would send, without calling the model), `slot_summarize` (one run on demand)
// and `slot_backfill` (runs for up to 40 slots that still wait for a card, one
// after another). Threading: handlers are tasks on the runtime; vault reads go
// through the blocking pool and the runs keep the connection's task until the
// last one ends.
#pragma once

#include <cstdint>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vantorel/daemon/summaries/summaries_state.hpp"
#include "vantorel/protocol/response.hpp"

namespace vantorel::daemon {

inline constexpr std::size_t kBackfillRunsPerRequest = 40;

// {"local_day", "slot_end_ms", "slot_start_ms", "state", "system", "user"}.
// Blocks.
[[nodiscard]] store::StoreResult<nlohmann::json> slot_prompt_for(const SummariesState& state, store::Vault& vault,
                                                                 std::int64_t at_ms);

[[nodiscard]] asio::awaitable<protocol::Response> slot_prompt(SharedSummariesState state, std::int64_t at_ms);
[[nodiscard]] asio::awaitable<protocol::Response> slot_summarize(SharedSummariesState state, std::int64_t at_ms);
[[nodiscard]] asio::awaitable<protocol::Response> slot_backfill(SharedSummariesState state, std::int64_t days);

}  // namespace vantorel::daemon
