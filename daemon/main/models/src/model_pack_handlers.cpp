#include "vantorel/daemon/models/model_pack_handlers.hpp"

#include <algorithm>
#include <chrono>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "vantorel/common/clock.hpp"
#include "vantorel/common/mutex.hpp"
#include "vantorel/daemon/models/download_queue.hpp"
#include "vantorel/daemon/runtime/daemon_log.hpp"
#include "vantorel/models/download.hpp"

namespace vantorel::daemon {
namespace {

using namespace asio::experimental::awaitable_operators;
using protocol::ModelPackState;
using protocol::Response;

constexpr std::chrono::milliseconds kDropPoll{100};
constexpr std::chrono::seconds kDropAcknowledgeLimit{10};

asio::awaitable<Response> library_reply(ModelsState& state) {
    co_return Response::success(co_await model_library(state));
}

// Waits for the notifier until `done` holds; the subscription is taken before each test.
template <class Done>
asio::awaitable<void> wait_until(DownloadState& downloads, Done done) {
    for (;;) {
        const auto subscription = downloads.changed.subscribe();
        if (done()) co_return;
        co_await subscription.changed();
    }
}

bool record_names(DownloadState& downloads, const std::string& pack_id) {
    common::LockGuard lock(downloads.progress_mutex);
    return downloads.progress && downloads.progress->pack_id == pack_id;
}

// The worker takes the drop before it deletes the pack's files and publishes its next record, so
// the wait lasts until the record has moved past the pack too.
bool drop_pending(DownloadState& downloads, const std::string& pack_id) {
    return downloads.running.load() && (download_drop_matches(downloads, pack_id) || record_names(downloads, pack_id));
}

asio::awaitable<void> wait_for_drop(DownloadState& downloads, const std::string& pack_id) {
    const auto deadline = common::steady_now() + kDropAcknowledgeLimit;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (drop_pending(downloads, pack_id)) {
        if (common::steady_now() >= deadline) {
            daemon_log().log("cancel of `{}` was not acknowledged in time", pack_id);
            co_return;
        }
        const auto subscription = downloads.changed.subscribe();
        if (!drop_pending(downloads, pack_id)) co_return;
        timer.expires_after(kDropPoll);
        co_await (subscription.changed() || timer.async_wait(asio::use_awaitable));
    }
}

// The caller holds the queue lock.
bool names_paused_pack(DownloadState& downloads, const std::string& pack_id) {
    common::LockGuard lock(downloads.progress_mutex);
    return downloads.running.load() && downloads.progress && downloads.progress->pack_id == pack_id &&
           downloads.progress->state == ModelPackState::Paused;
}

bool is_downloading(DownloadState& downloads, const std::string& pack_id) {
    if (!downloads.running.load()) return false;
    const auto progress = downloads.progress_copy();
    return progress && (progress->pack_id == pack_id ||
                        std::ranges::find(progress->queued_pack_ids, pack_id) != progress->queued_pack_ids.end());
}

// Its kept worker has the pack's files open and would be started again on them; it goes first.
asio::awaitable<void> stop_pack_worker(ModelsState& state, std::string_view pack_id) {
    for (const auto& [id, adapter] : state.mlx_adapters) {
        if (id == pack_id) co_await adapter->shutdown();
    }
}

}  // namespace

asio::awaitable<Response> models_status(SharedModelsState state) {
    co_return co_await library_reply(*state);
}

asio::awaitable<Response> pause_model_downloads(SharedModelsState shared) {
    ModelsState& state = *shared;
    DownloadState& downloads = state.downloads;
    if (downloads.running.load()) {
        downloads.paused.store(true);
        downloads.cancel_active();
        // A resume that lands before the worker has paused ends the wait too.
        co_await wait_until(downloads, [&downloads] {
            const auto progress = downloads.progress_copy();
            return (progress && progress->state == ModelPackState::Paused) || !downloads.running.load() ||
                   !downloads.paused.load();
        });
    }
    co_return co_await library_reply(state);
}

asio::awaitable<Response> cancel_model_downloads(SharedModelsState shared) {
    ModelsState& state = *shared;
    DownloadState& downloads = state.downloads;
    if (downloads.running.load()) {
        downloads.cancelled.store(true);
        downloads.paused.store(false);
        {
            common::LockGuard drop_lock(downloads.drop_mutex);
            downloads.drop.reset();
        }
        std::vector<models::PackSpec> queued;
        {
            common::LockGuard queue_lock(downloads.queue_mutex);
            queued.swap(downloads.queue);
        }
        for (const auto& pack : queued) co_await remove_pack_files(state, pack, "cancelled");
        downloads.cancel_active();
        downloads.changed.notify();
        co_await wait_until(downloads, [&downloads] { return !downloads.running.load(); });
    }
    co_return co_await library_reply(state);
}

asio::awaitable<Response> cancel_model_download(SharedModelsState shared, std::string pack_id) {
    ModelsState& state = *shared;
    if (!state.catalogue.spec_by_id(pack_id)) co_return Response::failure(models::unknown_pack_message(pack_id));
    DownloadState& downloads = state.downloads;
    std::optional<models::PackSpec> queued;
    {
        // The paused pack waits at the front of the queue but is the current download: the worker
        // drops it below. The pause puts it there and publishes its record under this lock.
        common::LockGuard queue_lock(downloads.queue_mutex);
        if (!names_paused_pack(downloads, pack_id)) queued = take_queued_pack(downloads.queue, pack_id);
    }
    if (queued) {
        co_await remove_pack_files(state, *queued, "queued");
        auto ids = download_queued_ids(downloads);
        {
            common::LockGuard progress_lock(downloads.progress_mutex);
            if (downloads.progress) downloads.progress->queued_pack_ids = std::move(ids);
        }
        downloads.changed.notify();
        // The worker may be inspecting the pack before taking it, its record already naming it:
        // the reply waits until the worker has moved past it.
        co_await wait_for_drop(downloads, pack_id);
        co_return co_await library_reply(state);
    }
    const auto progress = downloads.progress_copy();
    if (!progress || progress->pack_id != pack_id) co_return co_await library_reply(state);
    if (!downloads.running.load()) {
        {
            common::LockGuard progress_lock(downloads.progress_mutex);
            downloads.progress.reset();
        }
        downloads.changed.notify();
        co_return co_await library_reply(state);
    }
    {
        common::LockGuard drop_lock(downloads.drop_mutex);
        downloads.drop = pack_id;
    }
    downloads.paused.store(false);
    downloads.cancel_active();
    downloads.changed.notify();
    co_await wait_for_drop(downloads, pack_id);
    co_return co_await library_reply(state);
}

asio::awaitable<Response> remove_model(SharedModelsState shared, std::string pack_id) {
    ModelsState& state = *shared;
    auto pack = state.catalogue.spec_by_id(pack_id);
    if (!pack) co_return Response::failure(models::unknown_pack_message(pack_id));
    if (is_downloading(state.downloads, pack_id)) {
        co_return Response::failure(fmt::format("model pack `{}` is currently downloading", pack_id));
    }
    co_await stop_pack_worker(state, pack_id);
    auto job = [pack = std::move(*pack), &home = state.home] { return models::remove_pack(pack, home); };
    const auto removed = co_await run_blocking(state.blocking, std::move(job));
    if (!removed) co_return Response::failure(removed.error().text());
    co_return co_await library_reply(state);
}

}  // namespace vantorel::daemon
