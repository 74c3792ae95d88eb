// The adapter of one managed MLX pack: it keeps one worker process with the pack's model
// loaded between jobs, checks the pack on disk before every start, sends one generation per
// job, streams the worker's partial text into the job's delta channel and returns the cleaned
// final text. A worker that failed, or that is out of step with the protocol (a stray line, a
// wrong id, an unexpected reply, a time-out mid generation), is killed before the next job; the
// next start waits out a back-off that grows while starts keep failing. A pack check that has
// once passed or failed is not repeated while the pack's files stay as they were.
// Threading: shared by reference counting; one job at a time under an asynchronous lock held
// across the whole job; health() is safe from any thread at any time and never waits. The
// ready-marker read and the pack check run on the blocking pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "vantorel/common/clock.hpp"
#include "vantorel/common/async_mutex.hpp"
#include "vantorel/common/environment.hpp"
#include "vantorel/common/mutex.hpp"
#include "vantorel/models/adapter_error.hpp"
#include "vantorel/models/cancellation.hpp"
#include "vantorel/models/llm_token_sink.hpp"
#include "vantorel/models/model_adapter.hpp"
#include "vantorel/models/pack_error.hpp"
#include "vantorel/models/pack_state.hpp"

namespace vantorel::models {

// Checks every pinned file of the pack in `model_dir`; the failure is the first bad file's
// download-error text. Runs on the blocking pool.
using PackFileCheck = std::function<PackResult<>(const std::filesystem::path& model_dir)>;

struct PersistentMlxConfig {
    std::filesystem::path executable;
    std::vector<std::string> args;
    std::filesystem::path model_dir;
    // The pack's pinned 40-character revision, which the ready marker must name.
    std::string revision;
    // Absent for a pack without pinned files: then neither the marker nor the files are read.
    PackFileCheck verify_files;
    std::chrono::nanoseconds startup_timeout = std::chrono::seconds(180);
    std::chrono::nanoseconds request_timeout = std::chrono::seconds(300);
    std::chrono::nanoseconds restart_backoff = std::chrono::seconds(1);
    // What the back-off is measured by; a test steps it past the back-off.
    common::SteadyClock clock;
    bool use_kv_cache = true;
    // The daemon's Environment, the worker's environment.
    common::Environment::Variables inherited_env;
};

// VANTOREL_MLX_ENABLE_KV_CACHE: off only when its trimmed value is exactly "0".
[[nodiscard]] bool mlx_kv_cache_from_environment(const common::Environment& environment);

struct MlxWorkerHealth {
    PackState state = PackState::NotDownloaded;
    std::optional<std::uint32_t> pid;
    std::optional<std::string> runtime;
    std::optional<std::string> last_error;
    bool operator==(const MlxWorkerHealth&) const = default;
};

class PersistentMlxAdapter {
public:
    // `blocking` runs the marker read and the pack check. Starts nothing.
    PersistentMlxAdapter(PersistentMlxConfig config, asio::any_io_executor blocking);
    PersistentMlxAdapter(const PersistentMlxAdapter&) = delete;
    PersistentMlxAdapter& operator=(const PersistentMlxAdapter&) = delete;
    ~PersistentMlxAdapter();

    [[nodiscard]] MlxWorkerHealth health() const;
    // Drops `sink`, closing the channel, when it ends in any way.
    [[nodiscard]] asio::awaitable<AdapterResult> execute_streaming(std::string job_id, ModelInput input,
                                                                   std::optional<LlmDeltaSender> sink,
                                                                   Cancellation cancellation);
    // Waits for a running job, stops the worker and resets the health. Never fails.
    [[nodiscard]] asio::awaitable<void> shutdown();

    struct Runtime;
    // One generation's end.
    struct Attempt;

private:
    void set_health(PackState state, std::optional<std::uint32_t> pid = std::nullopt,
                    std::optional<std::string> runtime = std::nullopt,
                    std::optional<std::string> last_error = std::nullopt);
    asio::awaitable<std::expected<void, AdapterError>> ensure_started();
    // Whether the worker started before still runs; forgets one that has exited.
    std::expected<bool, AdapterError> worker_running();
    asio::awaitable<std::expected<void, AdapterError>> verify_model();
    asio::awaitable<Attempt> run_generate(const std::string& job_id, const std::string& request,
                                          std::optional<LlmDeltaSender> sink, const Cancellation& cancellation);
    asio::awaitable<void> fail_worker(const AdapterError& error);
    void note_failed_start(const AdapterError& error);

    const PersistentMlxConfig config_;
    const asio::any_io_executor blocking_;

    mutable common::Mutex health_mutex_;
    MlxWorkerHealth health_ GUARDED_BY(health_mutex_);  // replaced whole

    common::AsyncMutex worker_lock_;
    // Used only while worker_lock_ is held.
    std::unique_ptr<Runtime> runtime_;
};

}  // namespace vantorel::models
