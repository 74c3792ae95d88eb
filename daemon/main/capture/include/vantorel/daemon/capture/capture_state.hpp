// What the recording and its ingestion use of the daemon: the blocking pool, the vault, the model
// queue, the runtime their session tasks run on, the stop flag and the speech sweeper's wake-up;
// the capture backend, its staging directory and the recording behind its asynchronous lock, with
// the helper runs, the staged files still read and the disk-space pause; the cells the packer and
// the status read (a capture in flight, paused, the last capture, recording); the capture
// interval, the exclusion lists and the memory episode in progress. Each is owned by the daemon's
// state (or a test's fixture), which outlives the view.
// Threading: as the members themselves (recording_runtime.hpp, memory_episodes.hpp).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>

#include "vantorel/common/change_broadcast.hpp"
#include "vantorel/daemon/runtime/async_vault.hpp"
#include "vantorel/daemon/runtime/blocking_work.hpp"
#include "vantorel/daemon/runtime/guarded.hpp"
#include "vantorel/daemon/runtime/watch_flag.hpp"
#include "vantorel/models/model_queue.hpp"
#include "vantorel/platform_linux/capture_backend.hpp"
#include "vantorel/platform_linux/staging_directory.hpp"

namespace vantorel::daemon {

struct RecordingCell;
namespace memory {
class MemoryRuntime;
}  // namespace memory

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

    std::shared_ptr<platform_linux::LinuxCaptureBackend>& capture;
    // The capture staging directory, through which every staged file is read.
    std::shared_ptr<const platform_linux::StagingDirectory>& staging;
    RecordingCell& recording;
    // Numbers the helper starts (RecordingRuntime::helper_run); the first is 1.
    std::atomic<std::uint64_t>& helper_runs;
    // Names of staged stills an OCR follow-up still reads.
    Guarded<std::set<std::string>>& staged_in_use;
    // Set while recording is paused for lack of disk space.
    Guarded<std::optional<std::string>>& disk_space_problem;

    std::shared_ptr<std::atomic<bool>>& capture_in_flight;
    std::shared_ptr<std::atomic<bool>>& capture_paused;
    std::shared_ptr<std::atomic<std::int64_t>>& last_capture_ms;
    std::shared_ptr<std::atomic<bool>>& recording_active;

    const std::chrono::seconds& capture_interval;
    Guarded<std::vector<std::string>>& excluded_bundle_ids;
    Guarded<std::vector<std::string>>& excluded_domains;
    std::shared_ptr<memory::MemoryRuntime>& memory;
};

using SharedCaptureState = std::shared_ptr<CaptureState>;

}  // namespace vantorel::daemon
