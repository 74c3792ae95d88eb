// The model-pack download queue: packs are downloaded one at a time, in the order asked for, by
// a single background worker. The state here (queue, published progress, the running pack's
// cancellation, the drop slot, three flags and a broadcast notifier) is shared by the request
// handlers and the worker. Nothing is downloaded or resumed when the daemon starts.
// Threading: every member has its own lock or is atomic. Nested locking always goes queue, then
// active download, then progress; the drop slot's lock is never held with another (the locks'
// ranks say so, and test builds abort when the order is broken); no lock is held across a
// download, a wait or a store call. A worker is started only while the queue lock
// is held and ends only while holding it, so no request sees a worker that is gone but still
// counted, and no ending worker leaves freshly queued packs behind.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "vantorel/common/change_broadcast.hpp"
#include "vantorel/common/mutex.hpp"
#include "vantorel/common/ranked_mutex.hpp"
#include "vantorel/models/cancellation.hpp"
#include "vantorel/models/catalogue.hpp"
#include "vantorel/models/download_error.hpp"
#include "vantorel/protocol/response.hpp"
#include "vantorel/protocol/settings_records.hpp"

namespace vantorel::daemon {

struct ModelsState;

struct DownloadState {
    common::RankedMutex queue_mutex{1};
    std::vector<models::PackSpec> queue GUARDED_BY(queue_mutex);  // no two entries share an id

    common::RankedMutex active_mutex{2};
    std::optional<models::Cancellation> active GUARDED_BY(active_mutex);

    common::RankedMutex progress_mutex{3};
    std::optional<protocol::ModelDownloadProgress> progress GUARDED_BY(progress_mutex);

    common::RankedMutex drop_mutex{common::RankedMutex::kSolitary};
    std::optional<std::string> drop GUARDED_BY(drop_mutex);

    common::ChangeBroadcast changed;
    std::atomic<bool> running{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> cancelled{false};
    // None in the program. A test widens the moments when a request that stops a pack races the
    // worker (TestHooks::download_pause): before the worker takes the pack at the front of the
    // queue, and between the pack's first record and the arming of its cancellation.
    std::chrono::milliseconds test_pause{0};

    [[nodiscard]] std::optional<protocol::ModelDownloadProgress> progress_copy();
    void cancel_active();
};

// The reply of `download_models`: queues the packs and starts the worker when none runs; a new
// request also resumes a paused queue.
[[nodiscard]] asio::awaitable<protocol::Response> start_model_downloads(std::shared_ptr<ModelsState> state,
                                                                        std::optional<std::string> pack_id,
                                                                        std::vector<std::string> pack_ids);
[[nodiscard]] asio::awaitable<protocol::Response> resume_model_downloads(std::shared_ptr<ModelsState> state);
void resume_download_worker(DownloadState& downloads);

[[nodiscard]] std::optional<models::PackSpec> take_queued_pack(std::vector<models::PackSpec>& queue,
                                                               std::string_view id);
[[nodiscard]] std::vector<std::string> download_queued_ids(DownloadState& downloads);
[[nodiscard]] bool take_download_drop(DownloadState& downloads, std::string_view id);
[[nodiscard]] bool download_drop_matches(DownloadState& downloads, std::string_view id);
// Deletes the pack's files (reporting a failure) and signals; the progress is left alone.
[[nodiscard]] asio::awaitable<void> finish_dropped_pack(ModelsState& state, const models::PackSpec& pack);
// Deletes the pack's files on the blocking pool, writing "could not remove {lead} {name} download:
// {error}" on failure.
[[nodiscard]] asio::awaitable<void> remove_pack_files(ModelsState& state, const models::PackSpec& pack,
                                                      std::string_view lead);

// The catalogue's report joined with the published download progress.
[[nodiscard]] asio::awaitable<protocol::ModelLibrary> model_library(ModelsState& state);

}  // namespace vantorel::daemon
