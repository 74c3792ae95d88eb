#include "vantorel/daemon/models/download_queue.hpp"

#include <algorithm>
#include <chrono>
#include <span>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "vantorel/common/clock.hpp"
#include "vantorel/daemon/models/models_state.hpp"
#include "vantorel/daemon/models/pack_runtimes.hpp"
#include "vantorel/daemon/runtime/blocking_work.hpp"
#include "vantorel/daemon/runtime/daemon_log.hpp"
#include "vantorel/models/download.hpp"
#include "vantorel/models/pack_inspection.hpp"

namespace vantorel::daemon {
namespace {

using models::PackSpec;
using protocol::ModelDownloadProgress;
using protocol::ModelPackState;
using protocol::Response;

// The packs a request names: `pack_ids` (each once, present ones skipped) or `pack_id`, or
// every pack not yet present that this build can run; never both. A named pack that is unknown
// or cannot run here refuses the whole request. Blocking: inspects the packs on disk.
models::PackResult<std::vector<PackSpec>> choose_packs(const models::Catalogue& catalogue,
                                                       const std::optional<std::string>& pack_id,
                                                       const std::vector<std::string>& pack_ids,
                                                       const std::filesystem::path& model_worker) {
    const auto reason = [&model_worker](const PackSpec& pack) {
        return pack_unavailable_reason(pack.capability, model_worker);
    };
    if (pack_ids.empty()) {
        auto chosen = catalogue.specs_for_download(pack_id);
        if (!chosen) return chosen;
        if (!pack_id) {
            std::erase_if(*chosen, [&reason](const PackSpec& pack) { return reason(pack).has_value(); });
        } else if (const auto why = reason(chosen->front())) {
            return common::failure(models::PackErrorKind::Unusable, unavailable_pack_message(chosen->front(), *why));
        }
        return chosen;
    }
    std::vector<PackSpec> chosen;
    std::vector<std::string> accepted;
    std::vector<PackSpec> known;
    for (const auto& id : pack_ids) {
        if (std::ranges::find(accepted, id) != accepted.end()) continue;
        auto pack = catalogue.spec_by_id(id);
        if (!pack) return common::failure(models::PackErrorKind::UnknownPack, models::unknown_pack_message(id));
        if (const auto why = reason(*pack))
            return common::failure(models::PackErrorKind::Unusable, unavailable_pack_message(*pack, *why));
        accepted.push_back(id);
        known.push_back(std::move(*pack));
    }
    for (auto& pack : known) {
        if (!models::inspect_pack(pack).present) chosen.push_back(std::move(pack));
    }
    return chosen;
}

std::vector<std::string> ids_of(std::span<const PackSpec> packs, std::string_view except = {}) {
    std::vector<std::string> ids;
    for (const auto& pack : packs) {
        if (pack.id != except) ids.push_back(pack.id);
    }
    return ids;
}

ModelDownloadProgress fresh_record(const PackSpec& pack, std::vector<std::string> queued, std::uint64_t bytes) {
    return ModelDownloadProgress{.pack_id = pack.id,
                                 .queued_pack_ids = std::move(queued),
                                 .state = ModelPackState::Downloading,
                                 .bytes = bytes,
                                 .expected_bytes = pack.expected_bytes,
                                 .completed_files = 0,
                                 .total_files = 0,
                                 .error = std::nullopt};
}

void report_progress(DownloadState& downloads, const PackSpec& pack, const models::DownloadProgress& report) {
    auto queued = download_queued_ids(downloads);
    if (const auto percent = report.percent()) {
        daemon_log().log("Downloading {} · {}%", pack.name, *percent);
    } else {
        daemon_log().log("Downloading {} ({}/{} files)", pack.name, report.completed_files, report.total_files);
    }
    common::LockGuard lock(downloads.progress_mutex);
    downloads.progress = ModelDownloadProgress{.pack_id = pack.id,
                                               .queued_pack_ids = std::move(queued),
                                               .state = report.state,
                                               .bytes = report.bytes,
                                               .expected_bytes = report.expected_bytes,
                                               .completed_files = report.completed_files,
                                               .total_files = report.total_files,
                                               .error = std::nullopt};
}

// Ends the worker with the queue emptied; `last` makes its final change to the record. The
// caller holds the queue lock.
template <class LastChange>
void end_worker_locked(DownloadState& downloads, LastChange last) REQUIRES(downloads.queue_mutex) {
    downloads.queue.clear();
    {
        common::LockGuard active_lock(downloads.active_mutex);
        downloads.active.reset();
    }
    {
        common::LockGuard progress_lock(downloads.progress_mutex);
        last(downloads.progress);
    }
    downloads.running.store(false);
    downloads.changed.notify();
}

template <class LastChange>
void end_worker(DownloadState& downloads, LastChange last) {
    common::LockGuard queue_lock(downloads.queue_mutex);
    end_worker_locked(downloads, last);
}

void fail_queue(DownloadState& downloads, const std::string& error) {
    daemon_log().log("model download failed: {}", error);
    end_worker(downloads, [&](std::optional<ModelDownloadProgress>& progress) {
        if (!progress) return;
        progress->state = ModelPackState::Failed;
        progress->queued_pack_ids.clear();
        progress->error = error;
    });
}

void clear_record(std::optional<ModelDownloadProgress>& progress) {
    progress.reset();
}

// After the speech pack arrives, transcriptions that failed for want of it get another turn.
asio::awaitable<void> requeue_failed_transcriptions(ModelsState& state) {
    auto job = [now = common::now_ms()](store::Vault& vault) { return vault.audio_queue().retry_failed(now); };
    const auto changed = co_await state.vault.run(std::move(job));
    if (!changed) {
        state.asr_backlog_log.log("could not requeue after repair: {}", changed.error().text());
    } else if (*changed > 0) {
        state.asr_backlog_log.log("requeued {} segment(s) after model repair", *changed);
        state.asr_wake.notify();
    }
}

// The state's test pause, where a test build sets one.
asio::awaitable<void> test_pause(const DownloadState& downloads) {
    if (downloads.test_pause <= std::chrono::milliseconds::zero()) co_return;
    asio::steady_timer timer(co_await asio::this_coro::executor, downloads.test_pause);
    co_await timer.async_wait(asio::use_awaitable);
}

enum class PauseOutcome { Continue, Ended };

// The paused pack waits at the front of the queue until the queue resumes, drops it or is
// cancelled.
asio::awaitable<PauseOutcome> pause_queue(ModelsState& state, PackSpec pack) {
    DownloadState& downloads = state.downloads;
    {
        common::LockGuard queue_lock(downloads.queue_mutex);
        auto behind = ids_of(downloads.queue);
        downloads.queue.insert(downloads.queue.begin(), pack);
        common::LockGuard progress_lock(downloads.progress_mutex);
        if (downloads.progress) {
            downloads.progress->state = ModelPackState::Paused;
            downloads.progress->queued_pack_ids = std::move(behind);
            downloads.progress->error.reset();
        }
    }
    downloads.changed.notify();
    for (;;) {
        const auto subscription = downloads.changed.subscribe();
        if (downloads.cancelled.load() || !downloads.paused.load() || download_drop_matches(downloads, pack.id)) break;
        co_await subscription.changed();
    }
    if (downloads.cancelled.exchange(false)) {
        end_worker(downloads, clear_record);
        co_return PauseOutcome::Ended;
    }
    if (take_download_drop(downloads, pack.id)) {
        {
            common::LockGuard queue_lock(downloads.queue_mutex);
            if (!downloads.queue.empty() && downloads.queue.front().id == pack.id)
                downloads.queue.erase(downloads.queue.begin());
        }
        downloads.paused.store(false);
        co_await finish_dropped_pack(state, pack);
    }
    co_return PauseOutcome::Continue;
}

// A drop names the pack the record named when its cancel came. One for any pack but `current`
// came after that pack's download was over (between its end and the next pack's record, or the
// worker's end): kept, it would drop the next download of that pack.
void forget_stale_drop(DownloadState& downloads, std::string_view current) {
    common::LockGuard drop_lock(downloads.drop_mutex);
    if (downloads.drop && *downloads.drop != current) downloads.drop.reset();
}

// A copy of the pack at the front of the queue, left queued; or, when the queue is empty, the
// worker's orderly end (all under the queue lock, so a request that queues meanwhile starts a new
// worker).
std::optional<PackSpec> front_pack_or_finish(DownloadState& downloads) {
    common::LockGuard queue_lock(downloads.queue_mutex);
    if (!downloads.queue.empty()) return downloads.queue.front();
    end_worker_locked(downloads, clear_record);
    return std::nullopt;
}

// Takes `pack` off the front of the queue and publishes its first record in the same step, so a
// request that stops the pack always finds it either queued or named by the record. False when a
// request took the pack out of the queue meanwhile.
bool take_front_pack(DownloadState& downloads, const PackSpec& pack, std::uint64_t held) {
    forget_stale_drop(downloads, pack.id);
    {
        common::LockGuard queue_lock(downloads.queue_mutex);
        if (downloads.queue.empty() || downloads.queue.front().id != pack.id) return false;
        downloads.queue.erase(downloads.queue.begin());
        common::LockGuard progress_lock(downloads.progress_mutex);
        downloads.progress = fresh_record(pack, ids_of(downloads.queue), held);
    }
    downloads.changed.notify();
    return true;
}

// Downloads `pack`, the front one, with a cancellation that a pause, a cancel or a drop of it
// raises.
asio::awaitable<models::Downloaded<>> download_front_pack(ModelsState& state, const PackSpec& pack) {
    DownloadState& downloads = state.downloads;
    models::Cancellation cancellation;
    {
        common::LockGuard active_lock(downloads.active_mutex);
        downloads.active = cancellation;
    }
    // A pause, a cancel or a drop of this pack that came before the cancellation was stored
    // found nothing to raise: it is honoured here.
    if (downloads.paused.load() || downloads.cancelled.load() || download_drop_matches(downloads, pack.id))
        cancellation.cancel();
    // The endpoint the settings name as this pack starts: a change made meanwhile takes
    // effect at the next pack, so that one pack's files come from one place.
    auto download = [pack, cancellation, &downloads,
                     hub = state.hub.with_configured_endpoint(state.settings.model_download_endpoint.get())] {
        const auto report = [&downloads](const PackSpec& which, const models::DownloadProgress& progress) {
            report_progress(downloads, which, progress);
        };
        return models::download_packs_with_cancellation(hub, std::span(&pack, 1), cancellation, report);
    };
    auto result = co_await run_blocking(state.blocking, std::move(download));
    {
        common::LockGuard active_lock(downloads.active_mutex);
        downloads.active.reset();
    }
    co_return result;
}

// What a download that was cancelled leaves: the whole queue cancelled, this pack dropped, the
// queue paused, or a resume that came before the worker saw the pause, after which the pack
// carries on from its files.
asio::awaitable<PauseOutcome> after_cancelled_download(ModelsState& state, PackSpec& pack) {
    DownloadState& downloads = state.downloads;
    if (downloads.cancelled.exchange(false)) {
        co_await remove_pack_files(state, pack, "cancelled");
        end_worker(downloads, clear_record);
        co_return PauseOutcome::Ended;
    }
    if (take_download_drop(downloads, pack.id)) {
        co_await finish_dropped_pack(state, pack);
        co_return PauseOutcome::Continue;
    }
    if (downloads.paused.load()) co_return co_await pause_queue(state, std::move(pack));
    // Only a pause, a cancel or a drop raises the cancellation, and no flag is left.
    common::LockGuard queue_lock(downloads.queue_mutex);
    downloads.queue.insert(downloads.queue.begin(), std::move(pack));
    co_return PauseOutcome::Continue;
}

asio::awaitable<void> run_model_downloads(SharedModelsState shared) {
    ModelsState& state = *shared;
    DownloadState& downloads = state.downloads;
    // No pack is being downloaded yet: whatever a drop names is over.
    forget_stale_drop(downloads, {});
    for (;;) {
        auto pack = front_pack_or_finish(downloads);
        if (!pack) co_return;
        co_await test_pause(downloads);
        auto inspect = [pack = *pack] { return models::inspect_pack(pack).bytes; };
        const std::uint64_t held = co_await run_blocking(state.blocking, std::move(inspect));
        if (!take_front_pack(downloads, *pack, held)) {
            // A request took the pack out while it was inspected. Cancelling everything ends the
            // worker here, as it would have from the download; a cancel of this pack lets the
            // next one go.
            if (downloads.cancelled.exchange(false)) {
                end_worker(downloads, clear_record);
                co_return;
            }
            continue;
        }
        co_await test_pause(downloads);

        const auto result = co_await download_front_pack(state, *pack);
        if (result) {
            if (pack->id == models::kAsrPackId) co_await requeue_failed_transcriptions(state);
            continue;
        }
        if (!result.error().is_cancelled()) {
            fail_queue(downloads, result.error().text());
            co_return;
        }
        if (co_await after_cancelled_download(state, *pack) == PauseOutcome::Ended) co_return;
    }
}

}  // namespace

std::optional<ModelDownloadProgress> DownloadState::progress_copy() {
    common::LockGuard lock(progress_mutex);
    return progress;
}

void DownloadState::cancel_active() {
    common::LockGuard lock(active_mutex);
    if (active) active->cancel();
}

std::optional<PackSpec> take_queued_pack(std::vector<PackSpec>& queue, std::string_view id) {
    const auto found = std::ranges::find(queue, id, &PackSpec::id);
    if (found == queue.end()) return std::nullopt;
    PackSpec pack = std::move(*found);
    queue.erase(found);
    return pack;
}

std::vector<std::string> download_queued_ids(DownloadState& downloads) {
    common::LockGuard lock(downloads.queue_mutex);
    return ids_of(downloads.queue);
}

bool take_download_drop(DownloadState& downloads, std::string_view id) {
    common::LockGuard lock(downloads.drop_mutex);
    if (downloads.drop != id) return false;
    downloads.drop.reset();
    return true;
}

bool download_drop_matches(DownloadState& downloads, std::string_view id) {
    common::LockGuard lock(downloads.drop_mutex);
    return downloads.drop == id;
}

asio::awaitable<void> remove_pack_files(ModelsState& state, const PackSpec& pack, std::string_view lead) {
    auto job = [pack, &home = state.home] { return models::remove_pack(pack, home); };
    const auto removed = co_await run_blocking(state.blocking, std::move(job));
    if (!removed) daemon_log().log("could not remove {} {} download: {}", lead, pack.name, removed.error().text());
}

asio::awaitable<void> finish_dropped_pack(ModelsState& state, const PackSpec& pack) {
    co_await remove_pack_files(state, pack, "cancelled");
    state.downloads.changed.notify();
}

void resume_download_worker(DownloadState& downloads) {
    if (!downloads.paused.exchange(false)) return;
    {
        common::LockGuard lock(downloads.progress_mutex);
        if (downloads.progress) downloads.progress->state = ModelPackState::Downloading;
    }
    downloads.changed.notify();
}

asio::awaitable<protocol::ModelLibrary> model_library(ModelsState& state) {
    // The record is taken before the disk is read: a library without a download then shows every
    // pack the worker finished, where a record taken after the read could be newer than the disk
    // (the worker ending meanwhile) and show a pack it had just fetched as never downloaded.
    auto download = state.downloads.progress_copy();
    auto read = [worker = state.model_worker, &catalogue = state.catalogue] {
        auto report = models::library(catalogue);
        auto packs = std::move(report.packs);
        for (auto& pack : packs) pack.unavailable = pack_unavailable_reason(pack.capability, worker);
        return std::pair{report.directory, std::move(packs)};
    };
    auto [directory, packs] = co_await run_blocking(state.blocking, std::move(read));
    protocol::ModelLibrary library{
        .directory = std::move(directory), .packs = std::move(packs), .download = std::move(download)};
    if (library.download) {
        const auto found = std::ranges::find(library.packs, library.download->pack_id, &protocol::ModelPack::id);
        if (found != library.packs.end()) {
            found->state = library.download->state;
            found->error = library.download->error;
        }
    }
    // A pack's worker that is checking it, running it or failing on it says more than the disk.
    for (const auto& [pack_id, adapter] : state.mlx_adapters) {
        const auto found = std::ranges::find(library.packs, pack_id, &protocol::ModelPack::id);
        if (found == library.packs.end()) continue;
        auto health = adapter->health();
        using models::PackState;
        if (health.state == PackState::Verifying || health.state == PackState::InUse ||
            health.state == PackState::Failed) {
            found->state = health.state;
            found->error = std::move(health.last_error);
        }
    }
    co_return library;
}

asio::awaitable<Response> start_model_downloads(SharedModelsState shared, std::optional<std::string> pack_id,
                                                std::vector<std::string> pack_ids) {
    ModelsState& state = *shared;
    if (pack_id && !pack_ids.empty()) co_return Response::failure("provide either `pack_id` or `pack_ids`, not both");
    auto choose = [pack_id = std::move(pack_id), pack_ids = std::move(pack_ids), worker = state.model_worker,
                   &catalogue = state.catalogue] { return choose_packs(catalogue, pack_id, pack_ids, worker); };
    auto chosen = co_await run_blocking(state.blocking, std::move(choose));
    if (!chosen) co_return Response::failure(chosen.error().text());
    DownloadState& downloads = state.downloads;
    if (!chosen->empty()) {
        bool start_worker = false;
        {
            common::LockGuard queue_lock(downloads.queue_mutex);
            start_worker = !downloads.running.exchange(true);
            std::string current;
            if (!start_worker) {
                common::LockGuard progress_lock(downloads.progress_mutex);
                if (downloads.progress) current = downloads.progress->pack_id;
            }
            for (auto& pack : *chosen) {
                if (pack.id == current ||
                    std::ranges::find(downloads.queue, pack.id, &PackSpec::id) != downloads.queue.end()) {
                    continue;
                }
                downloads.queue.push_back(std::move(pack));
            }
            common::LockGuard progress_lock(downloads.progress_mutex);
            if (start_worker || !downloads.progress) {
                if (!downloads.queue.empty()) {
                    const PackSpec& first = downloads.queue.front();
                    downloads.progress = fresh_record(first, ids_of(std::span(downloads.queue).subspan(1)), 0);
                }
            } else {
                downloads.progress->queued_pack_ids = ids_of(downloads.queue, current);
            }
        }
        if (start_worker) {
            downloads.paused.store(false);
            downloads.cancelled.store(false);
            const auto executor = co_await asio::this_coro::executor;
            asio::co_spawn(executor, run_model_downloads(shared), asio::detached);
        } else if (downloads.paused.load()) {
            resume_download_worker(downloads);
        }
        downloads.changed.notify();
    }
    co_return Response::success(co_await model_library(state));
}

asio::awaitable<Response> resume_model_downloads(SharedModelsState state) {
    resume_download_worker(state->downloads);
    co_return Response::success(co_await model_library(*state));
}

}  // namespace vantorel::daemon
