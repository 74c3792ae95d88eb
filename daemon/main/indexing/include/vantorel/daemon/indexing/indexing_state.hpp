// The indexing tasks' state. Owned here: the speech sweeper's wake-up. Used, owned by the
// daemon's state (or a test's fixture), which outlives this state: the blocking pool, the vault,
// the model queue, the stop flag, the data directory whose capture staging directory holds the
// speech jobs' audio copies, and where the speech jobs' worker is looked for.
// Threading: as the members themselves; the paths are fixed once the daemon serves.
#pragma once

#include <filesystem>
#include <memory>

#include "vantorel/common/change_broadcast.hpp"
#include "vantorel/common/log.hpp"
#include "vantorel/daemon/runtime/async_vault.hpp"
#include "vantorel/daemon/runtime/blocking_work.hpp"
#include "vantorel/daemon/runtime/data_dir_layout.hpp"
#include "vantorel/daemon/runtime/watch_flag.hpp"
#include "vantorel/models/model_queue.hpp"

namespace vantorel::daemon {

struct IndexingState {
    BlockingExecutor blocking;
    AsyncVault& vault;
    models::ModelQueue& queue;
    WatchFlag& shutdown;
    const std::filesystem::path& data_dir;
    // The worker that runs the speech jobs; the sweeper says once when it is missing.
    const std::filesystem::path& model_worker;

    // Wakes the speech-recognition sweeper: notify() whenever audio work may be waiting (a new
    // segment stored, failed segments put back to pending, the speech pack arrived). Changes
    // while it sweeps call for one more sweep, however many there were.
    common::ChangeBroadcast asr_wake{};
    // The speech sweeper's log, which the speech pack's arrival writes too.
    common::Logger asr_backlog_log{"asr backlog"};
    // The log of storing embeddings, of the sweeper's transcripts and the capture's texts.
    common::Logger embeddings_log{"embeddings"};

    // Where the decrypted audio copies of the speech jobs are made: the capture staging directory.
    [[nodiscard]] std::filesystem::path staging_dir() const { return capture_staging_dir(data_dir); }
};

using SharedIndexingState = std::shared_ptr<IndexingState>;

}  // namespace vantorel::daemon
