#include "vantorel/daemon/indexing/full_text_upkeep.hpp"

#include <exception>
#include <utility>

#include "vantorel/daemon/runtime/background_loop.hpp"
#include "vantorel/daemon/runtime/daemon_log.hpp"

namespace vantorel::daemon {
namespace {

// One lot; returns the delay before the next.
asio::awaitable<std::chrono::steady_clock::duration> merge_once(IndexingState& state,
                                                                const FullTextUpkeepTimings& timings) {
    try {
        const auto merged =
            co_await state.vault.run([](store::Vault& vault) { return vault.search_index().merge_segments(); });
        if (!merged) {
            daemon_log().log("full-text index upkeep failed: {}", merged.error().text());
            co_return timings.idle_delay;
        }
        co_return *merged ? timings.between_lots : timings.idle_delay;
    } catch (const std::exception& failure) {
        daemon_log().log("full-text index upkeep panicked: {}", failure.what());
    }
    co_return timings.idle_delay;
}

}  // namespace

asio::awaitable<void> run_full_text_upkeep(SharedIndexingState state, FullTextUpkeepTimings timings) {
    for (auto delay = timings.first_delay;;) {
        if (co_await wait_for_background_work(state->shutdown, delay) == BackgroundWake::ShutdownAsked) co_return;
        delay = co_await merge_once(*state, timings);
    }
}

void spawn_full_text_upkeep(const asio::any_io_executor& runtime, SharedIndexingState state) {
    spawn_background_loop(runtime, run_full_text_upkeep(std::move(state)));
}

}  // namespace vantorel::daemon
