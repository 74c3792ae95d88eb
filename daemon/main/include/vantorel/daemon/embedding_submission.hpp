// Where stored text evidence is handed on to be embedded for semantic search. Capture
// ingestion calls it once per OCR evidence row, after the row exists and before the staged
// still is removed.
// Threading: runs in the caller's task; never blocks its thread.
#pragma once

#include <string>

#include <asio/awaitable.hpp>

#include "vantorel/daemon/app_state.hpp"

namespace vantorel::daemon {

// Queues the embedding of `text` for the evidence row and stores the vector when it arrives;
// failures are dropped. Today no embedding is queued, and semantic search falls back to
// full-text search.
[[nodiscard]] asio::awaitable<void> submit_embedding(SharedState state, std::string evidence_id, std::string text);

}  // namespace vantorel::daemon
