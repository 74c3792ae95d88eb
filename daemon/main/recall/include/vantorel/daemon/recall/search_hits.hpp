// The assistant's evidence search: the full-text hits and the semantic hits of the query,
// fused by reciprocal rank. The query is embedded through the model queue; when the embedding
// or the semantic scoring fails in any way, the full-text hits alone are the answer, and one
// log line says why.
// Threading: a coroutine on the runtime; the vault is read on the blocking pool.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "vantorel/daemon/recall/recall_state.hpp"
#include "vantorel/protocol/recall_records.hpp"
#include "vantorel/store/search/search_index.hpp"

namespace vantorel::daemon {

// The most hits one search can be asked for, and the most candidates of either list.
inline constexpr std::size_t kMaxFusedHits = 400;

// At most `limit` hits (itself at most kMaxFusedHits), best first; never fails. With a range,
// both lists rank only the evidence captured in it, so the range's own best hits come back
// whatever ranks higher outside it.
[[nodiscard]] asio::awaitable<std::vector<protocol::SearchHit>> search_hits(
    const RecallState& state, std::string query, std::size_t limit,
    std::optional<store::CaptureRange> range = std::nullopt);

}  // namespace vantorel::daemon
