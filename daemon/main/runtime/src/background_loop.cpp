#include "vantorel/daemon/runtime/background_loop.hpp"

#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>

#include "vantorel/daemon/runtime/asio_tokens.hpp"

namespace vantorel::daemon {

using namespace asio::experimental::awaitable_operators;

void spawn_background_loop(const asio::any_io_executor& runtime, asio::awaitable<void> loop) {
    asio::co_spawn(asio::make_strand(runtime), std::move(loop), asio::detached);
}

asio::awaitable<BackgroundWake> wait_for_background_work(WatchFlag& shutdown, std::chrono::steady_clock::duration delay,
                                                         const common::ChangeBroadcast::Subscription* wake) {
    const WatchFlag::Snapshot seen = shutdown.snapshot();
    if (seen.value) co_return BackgroundWake::ShutdownAsked;
    asio::steady_timer timer(co_await asio::this_coro::executor, delay);
    if (wake == nullptr) {
        const auto first = co_await (shutdown.wait_for_change(seen.version) || timer.async_wait(as_result));
        if (first.index() == 1) co_return BackgroundWake::Elapsed;
    } else {
        const auto first =
            co_await (shutdown.wait_for_change(seen.version) || wake->changed() || timer.async_wait(as_result));
        if (first.index() == 1) co_return BackgroundWake::Woken;
        if (first.index() == 2) co_return BackgroundWake::Elapsed;
    }
    co_return shutdown.value() ? BackgroundWake::ShutdownAsked : BackgroundWake::ShutdownUnset;
}

}  // namespace vantorel::daemon
