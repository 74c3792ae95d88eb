#include "vantorel/daemon/runtime/daemon_log.hpp"
#include "vantorel/daemon/shutdown.hpp"

#include <csignal>
#include <utility>
#include <cstdio>

#include <fmt/format.h>

#include "vantorel/daemon/capture/capture_staging.hpp"
#include "vantorel/daemon/capture/recording.hpp"
#include "vantorel/daemon/runtime/blocking_work.hpp"

namespace vantorel::daemon {
namespace {

// Cancelling a running job stops its worker, which its adapter kills and reaps, so no model
// worker outlives the daemon.
void cancel_live_model_jobs(const models::ModelQueue& queue) {
    for (const models::JobSnapshot& job : queue.list()) {
        if (!models::is_terminal(job.state)) (void)queue.cancel(job.id);
    }
}

}  // namespace

std::expected<void, ErrorChain> install_shutdown_signals(asio::signal_set& signals, SharedState state) {
    std::error_code error;
    signals.add(SIGTERM, error);
    if (error) return std::unexpected(with_context("install SIGTERM handler", error));
    signals.add(SIGINT, error);
    if (error) {
        daemon_log().log("Ctrl-C handler failed: {}", error.message());
        state->shutdown.set(true);
    }
    // One wait only: the set is never touched again from a handler, so it can be torn down
    // safely, and signals arriving later are queued on it and never looked at.
    signals.async_wait([state](const std::error_code& failure, int) {
        if (failure != asio::error::operation_aborted) state->shutdown.set(true);
    });
    return {};
}

asio::awaitable<void> run_shutdown_sequence(SharedState state, BoundSocket& bound) {
    // The background loops stop on every way out, a listener that failed included.
    state->shutdown.set(true);
    // A clearing the opening left, or one a client asked for, ends at its next lot: the pool
    // that runs it is joined on the way out. What is left of it is finished after the next start.
    state->vault.stop_clearings();
    const auto stopped = co_await record_stop(capture_state(state), std::nullopt);
    if (!stopped.ok) {
        daemon_log().log("could not finish the active session during shutdown: {}",
                         stopped.error.value_or("unknown error"));
    }
    cancel_live_model_jobs(state->queue);
    for (const auto& mlx : state->models.mlx_adapters) co_await mlx.adapter->shutdown();
    // A transfer holds a pool thread that the runtime joins on its way out; pausing ends it at
    // once and keeps what arrived for a later download to resume.
    state->models.downloads.paused.store(true);
    state->models.downloads.cancel_active();
    auto clear = [dir = state->staging_dir()] { return clear_stale_capture_files(dir); };
    if (auto cleared = co_await run_blocking(state->blocking, std::move(clear)); !cleared) {
        daemon_log().log("could not clear capture staging during shutdown: {}", cleared.error().text());
    }
    if (auto packer = std::exchange(state->packing.gop_packer_thread, nullptr)) {
        // Joining waits for a pass under way, so it happens off the runtime.
        auto stop = [packer = std::move(packer)] {
            packer->stop();
            return true;
        };
        (void)co_await run_blocking(state->blocking, std::move(stop));
    }
    std::error_code ignored;
    bound.acceptor.close(ignored);
    remove_bound_socket_file(bound);
    co_return;
}

}  // namespace vantorel::daemon
