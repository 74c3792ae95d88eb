// What the indexing tasks use of the daemon: the blocking pool, the vault, the model queue,
// the stop flag, the speech sweeper's wake-up and where its audio copies and worker are. Each
// is owned by the daemon's state (or a test's fixture), which outlives the view.
// Threading: as the services themselves; the paths are fixed once the view is made.
#pragma once

#include <filesystem>
#include <memory>

#include "vantorel/common/change_broadcast.hpp"
#include "vantorel/daemon/runtime/async_vault.hpp"
#include "vantorel/daemon/runtime/blocking_work.hpp"
#include "vantorel/daemon/runtime/watch_flag.hpp"
#include "vantorel/models/model_queue.hpp"

namespace vantorel::daemon {

struct IndexingState {
    BlockingExecutor blocking;
    AsyncVault& vault;
    models::ModelQueue& queue;
    WatchFlag& shutdown;
    // Wakes the speech-recognition sweeper: notified whenever audio work may be waiting.
    common::ChangeBroadcast& asr_wake;
    // Where the decrypted audio copies of the speech jobs are made: the capture staging directory.
    std::filesystem::path staging_dir;
    // The worker that runs the speech jobs; the sweeper says once when it is missing.
    std::filesystem::path model_worker;
};

using SharedIndexingState = std::shared_ptr<IndexingState>;

}  // namespace vantorel::daemon
