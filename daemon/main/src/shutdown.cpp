#include "vantorel/daemon/shutdown.hpp"

#include <csignal>
#include <cstdio>
#include <functional>

#include <fmt/format.h>

#include "vantorel/daemon/capture_staging.hpp"
#include "vantorel/daemon/recording.hpp"

namespace vantoreld {
namespace {

// Every signal after the first is taken and ignored, so a second SIGTERM during the shutdown
// sequence cannot cut it short.
void keep_waiting(asio::signal_set& signals, SharedState state) {
    signals.async_wait([&signals, state](const std::error_code& error, int) {
        if (error == asio::error::operation_aborted) return;
        state->shutdown.set(true);
        keep_waiting(signals, state);
    });
}

}  // namespace

std::expected<std::unique_ptr<asio::signal_set>, ErrorChain> install_shutdown_signals(asio::io_context& io,
                                                                                      SharedState state) {
    auto signals = std::make_unique<asio::signal_set>(io);
    std::error_code error;
    signals->add(SIGTERM, error);
    if (error) return std::unexpected(with_context("install SIGTERM handler", error));
    signals->add(SIGINT, error);
    if (error) {
        fmt::print(stderr, "Ctrl-C handler failed: {}\n", error.message());
        state->shutdown.set(true);
    }
    keep_waiting(*signals, std::move(state));
    return signals;
}

asio::awaitable<void> run_shutdown_sequence(SharedState state, BoundSocket& bound) {
    const auto stopped = co_await record_stop(*state, std::nullopt);
    if (!stopped.ok) {
        fmt::print(stderr, "could not finish the active session during shutdown: {}\n",
                   stopped.error.value_or("unknown error"));
    }
    if (auto cleared = clear_stale_capture_files(state->staging_dir()); !cleared) {
        fmt::print(stderr, "could not clear capture staging during shutdown: {}\n", cleared.error());
    }
    std::error_code ignored;
    bound.acceptor.close(ignored);
    remove_bound_socket_file(bound);
    co_return;
}

}  // namespace vantoreld
