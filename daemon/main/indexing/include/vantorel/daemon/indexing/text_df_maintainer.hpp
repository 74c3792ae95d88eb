// The background task that keeps the vault's term document frequencies up to date: after a
// first delay it folds newly completed time slots into the counts, at most twelve a step,
// with a short pause while there is a backlog and a long one once it has caught up. A failed
// step is logged and tried again after the long pause; the vault keeps its own watermark, so
// nothing is lost across restarts.
// Threading: one task on the runtime; each step runs on the blocking pool and the shutdown
// flag is only looked at between steps (the first delay does not watch it).
#pragma once

#include <chrono>
#include <cstdint>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "vantorel/daemon/indexing/indexing_state.hpp"

namespace vantorel::daemon {

struct TextDfMaintainerTimings {
    std::chrono::steady_clock::duration first_delay = std::chrono::seconds(20);
    // After a step that advanced at least one slot.
    std::chrono::steady_clock::duration busy_delay = std::chrono::seconds(2);
    // After a step that advanced none, or failed.
    std::chrono::steady_clock::duration idle_delay = std::chrono::seconds(30);
};

// Whether a step that advanced `advanced` slots, bringing the task's total to `total`, writes
// its progress line: about once every 96 slots.
[[nodiscard]] bool reports_text_df_progress(std::uint64_t advanced, std::uint64_t total) noexcept;

// Runs until the shutdown flag reads true at the end of a step.
[[nodiscard]] asio::awaitable<void> run_text_df_maintainer(SharedIndexingState state,
                                                           TextDfMaintainerTimings timings = {});
void spawn_text_df_maintainer(const asio::any_io_executor& runtime, SharedIndexingState state);

}  // namespace vantorel::daemon
