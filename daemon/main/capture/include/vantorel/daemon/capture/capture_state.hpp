// The recording's and its ingestion's state. Owned here: the capture backend, its staging
// directory and the recording behind its asynchronous lock, with the helper runs, the staged
// files still read and the disk-space pause; the cells the packer and the status read (a capture
// in flight, paused, the last capture, recording); the memory episode in progress. Used, owned
// by the daemon's state (or a test's fixture), which outlives this state: the blocking pool, the
// vault, the model queue, the data directory, the runtime the session tasks run on, the stop
// flag, the speech sweeper's wake-up, the capture interval and the settings' exclusion rules.
// Threading: as the members themselves (recording_cell.hpp, recording_runtime.hpp,
// memory_episodes.hpp).
#pragma once

#include <atomic>
#include <functional>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>

#include "vantorel/common/exclusion_rules.hpp"
#include "vantorel/common/change_broadcast.hpp"
#include "vantorel/common/log.hpp"
#include "vantorel/daemon/capture/memory_episodes.hpp"
#include "vantorel/daemon/capture/recording_problems.hpp"
#include "vantorel/daemon/capture/recording_cell.hpp"
#include "vantorel/daemon/runtime/async_vault.hpp"
#include "vantorel/daemon/runtime/blocking_work.hpp"
#include "vantorel/daemon/runtime/guarded.hpp"
#include "vantorel/daemon/runtime/watch_flag.hpp"
#include "vantorel/models/model_queue.hpp"
#include "vantorel/platform_linux/capture_backend.hpp"
#include "vantorel/platform_linux/staging_directory.hpp"

namespace vantorel::daemon {

struct CaptureState {
    BlockingExecutor blocking;
    AsyncVault& vault;
    models::ModelQueue& queue;
    const std::filesystem::path& data_dir;
    // The runtime that runs the session tasks (capture ticker, event consumer, OCR follow-ups).
    const asio::any_io_executor& runtime;
    WatchFlag& shutdown;
    // Notified whenever a stored audio segment waits for the speech sweeper.
    common::ChangeBroadcast& asr_wake;
    // The log of storing embeddings, which the speech sweeper writes too.
    common::Logger& embeddings_log;
    const std::chrono::seconds& capture_interval;
    Guarded<common::ExclusionRules>& exclusion_rules;

    // The build of the application that started the daemon (VANTOREL_HOST_BUILD), for the status.
    std::optional<std::string> host_build{};
    std::shared_ptr<platform_linux::LinuxCaptureBackend> capture{};
    // The capture staging directory, through which every staged file is read.
    std::shared_ptr<const platform_linux::StagingDirectory> staging{};
    RecordingCell recording{};
    // Numbers the helper starts (RecordingRuntime::helper_run); the first is 1.
    std::atomic<std::uint64_t> helper_runs{0};
    // Names of staged stills an OCR follow-up still reads; a helper run that ends removes every
    // other file it left in staging.
    Guarded<std::set<std::string>> staged_in_use{};
    // Why recording takes no stills, which the status reports as "failed".
    RecordingProblems problems{};
    // The reason given by the stop that ended the last session ("pause", "menu", "lock",
    // "sleep"), which the status reports while nothing records; a start clears it. A stop with
    // nothing to end leaves it, so a lock after a pause still reads as the pause.
    Guarded<std::optional<std::string>> stop_reason{};
    // While the stills are paused, the reason the pause gave (empty for none), for the status.
    Guarded<std::optional<std::string>> capture_pause_reason{};
    // The test hooks' call at each tick of the capture ticker (TestHooks::capture_tick); empty in
    // the program.
    std::function<void()> on_tick{};
    // The stills of excluded applications deleted since start-up, which the log counts.
    std::atomic<std::uint64_t> excluded_stills_deleted{0};

    // Shared with the packer thread, which reads them without the state.
    std::shared_ptr<std::atomic<bool>> capture_in_flight = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> capture_paused = std::make_shared<std::atomic<bool>>(false);
    // common::steady_now_ms() of the capture ticker's last tick, whether or not it asked for a
    // still (capture paused, the disk short of space); 0 before the first and while not recording.
    std::shared_ptr<std::atomic<std::int64_t>> last_tick_ms = std::make_shared<std::atomic<std::int64_t>>(0);
    std::shared_ptr<std::atomic<bool>> recording_active = std::make_shared<std::atomic<bool>>(false);

    // The memory episode being gathered from accessibility snapshots; shared with the vault jobs
    // that fold snapshots in and flush it.
    std::shared_ptr<memory::MemoryRuntime> memory = std::make_shared<memory::MemoryRuntime>();

    // The recording's logs: the helper's runs, and the record_start and capture_set_paused requests.
    common::Logger runtime_log{"capture runtime"};
    common::Logger record_start_log{"record_start"};
    common::Logger pause_log{"capture_set_paused"};
};

using SharedCaptureState = std::shared_ptr<CaptureState>;

}  // namespace vantorel::daemon
