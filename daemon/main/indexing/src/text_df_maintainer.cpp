#include "vantorel/daemon/indexing/text_df_maintainer.hpp"

#include <exception>
#include <utility>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "vantorel/common/clock.hpp"
#include "vantorel/daemon/runtime/asio_tokens.hpp"
#include "vantorel/daemon/runtime/background_loop.hpp"
#include "vantorel/daemon/runtime/daemon_log.hpp"

namespace vantorel::daemon {
namespace {

constexpr std::uint64_t kProgressEverySlots = 96;

// One step; returns the delay before the next.
asio::awaitable<std::chrono::steady_clock::duration> advance_once(IndexingState& state, std::uint64_t& total,
                                                                  const TextDfMaintainerTimings& timings) {
    try {
        auto advance = [now = common::now_ms()](store::Vault& vault) {
            return vault.text_df().advance(now, store::kTextDfSlotsPerRun);
        };
        const auto advanced = co_await state.vault.run(std::move(advance));
        if (!advanced) {
            daemon_log().log("text.df advance failed: {}", advanced.error().text());
            co_return timings.idle_delay;
        }
        total += *advanced;
        if (reports_text_df_progress(*advanced, total)) {
            daemon_log().log("text.df corpus advanced ({} slots this run)", total);
        }
        co_return *advanced > 0 ? timings.busy_delay : timings.idle_delay;
    } catch (const std::exception& failure) {
        daemon_log().log("text.df task panicked: {}", failure.what());
    }
    co_return timings.idle_delay;
}

}  // namespace

bool reports_text_df_progress(std::uint64_t advanced, std::uint64_t total) noexcept {
    return advanced > 0 && total % kProgressEverySlots < store::kTextDfSlotsPerRun;
}

asio::awaitable<void> run_text_df_maintainer(SharedIndexingState state, TextDfMaintainerTimings timings) {
    asio::steady_timer first(co_await asio::this_coro::executor, timings.first_delay);
    (void)co_await first.async_wait(as_result);
    std::uint64_t total = 0;
    for (;;) {
        const auto delay = co_await advance_once(*state, total, timings);
        if (co_await wait_for_background_work(state->shutdown, delay) == BackgroundWake::ShutdownAsked) co_return;
    }
}

void spawn_text_df_maintainer(const asio::any_io_executor& runtime, SharedIndexingState state) {
    spawn_background_loop(runtime, run_text_df_maintainer(std::move(state)));
}

}  // namespace vantorel::daemon
