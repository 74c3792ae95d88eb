// The background task that keeps the full-text index in few segments as the vault grows: every
// piece of text recorded is written as a segment of its own, and a deletion that takes its words
// out of the pages at once (a history clearing) looks for each of them in every segment. After a
// first delay, and then once every idle delay, it merges the crowded levels of the index a lot at
// a time (SearchIndex::merge_segments), pausing between two lots so that recording goes on, until
// a lot finds nothing to merge. A failed lot is logged and tried again after the idle delay.
// Threading: one task on the runtime; each lot runs on the blocking pool and holds the vault's
// writer for that lot alone. Every wait ends on shutdown; a lot under way is let end.
#pragma once

#include <chrono>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "vantorel/daemon/indexing/indexing_state.hpp"

namespace vantorel::daemon {

struct FullTextUpkeepTimings {
    std::chrono::steady_clock::duration first_delay = std::chrono::minutes(1);
    // Between two lots of one upkeep run.
    std::chrono::steady_clock::duration between_lots = std::chrono::milliseconds(100);
    // After a lot that merged nothing, or failed.
    std::chrono::steady_clock::duration idle_delay = std::chrono::minutes(10);
};

// Runs until the shutdown flag reads true.
[[nodiscard]] asio::awaitable<void> run_full_text_upkeep(SharedIndexingState state, FullTextUpkeepTimings timings = {});
void spawn_full_text_upkeep(const asio::any_io_executor& runtime, SharedIndexingState state);

}  // namespace vantorel::daemon
