// The model adapter that runs each job as one short-lived worker process speaking the worker
// protocol: check the input file, start the worker, write the request and close its input,
// collect its output and error streams while waiting for it to exit, then read the response.
// The time-out and the job's cancellation bound the whole exchange from the request write on;
// either kills the worker and waits until it is reaped. Standard output is bounded while it is
// read: bytes past `max_output_bytes` are counted, not kept. The worker's standard error is
// copied to the daemon's in lines of bounded length, at most 64 KiB of it per run.
// Threading: immutable after construction; any number of execute() operations may run at
// once, each with its own process. The file check runs on the blocking pool.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>

#include "vantorel/common/environment.hpp"
#include "vantorel/common/log.hpp"
#include "vantorel/models/model_adapter.hpp"

namespace vantorel::models {

inline constexpr std::size_t kWorkerOutputLimit = 16 * 1024 * 1024;
inline constexpr std::chrono::seconds kWorkerTimeout{300};

struct ProcessAdapterConfig {
    std::string name;
    std::filesystem::path executable;
    std::vector<std::string> args;
    // Absent: the worker starts in the daemon's working directory.
    std::optional<std::filesystem::path> working_dir;
    std::chrono::nanoseconds timeout = kWorkerTimeout;
    // The daemon's Environment, which the worker's environment starts from.
    common::Environment::Variables inherited_env;
    // Added to (or replacing entries of) inherited_env.
    std::map<std::string, std::string> env;
    std::size_t max_output_bytes = kWorkerOutputLimit;
    ModelCapability capability = ModelCapability::Ocr;
    // False for a worker this build does not have, whose missing program says so.
    bool part_of_build = true;
};

class ProcessAdapter final : public ModelAdapter {
public:
    // `blocking` is the pool for the input file check; `worker_log` takes the worker's standard error.
    ProcessAdapter(ProcessAdapterConfig config, asio::any_io_executor blocking,
                   std::shared_ptr<common::Logger> worker_log = std::make_shared<common::Logger>(""));

    [[nodiscard]] ModelCapability capability() const override { return config_.capability; }
    [[nodiscard]] std::string_view name() const override { return config_.name; }
    [[nodiscard]] asio::awaitable<AdapterResult> execute(std::string job_id, ModelInput input,
                                                         Cancellation cancellation) override;

    [[nodiscard]] const ProcessAdapterConfig& config() const noexcept { return config_; }

private:
    const ProcessAdapterConfig config_;
    const asio::any_io_executor blocking_;
    const std::shared_ptr<common::Logger> worker_log_;
};

struct LocalWorkerPaths {
    // The OCR worker.
    std::filesystem::path native_model_worker;
    // The speech-recognition and embedding worker.
    std::filesystem::path model_worker;
};

// The three per-job adapters of the daemon, in the order OCR ("vision-ocr"), speech
// ("qwen3-asr"), embedding ("llama-embedding"), each with a 300 s time-out and a 16 MiB
// output limit; each worker's environment is the daemon's Environment.
[[nodiscard]] std::vector<SharedAdapter> local_process_adapters(const LocalWorkerPaths& paths,
                                                                const asio::any_io_executor& blocking,
                                                                const common::Environment& environment);

}  // namespace vantorel::models
