// The daemon's one entry point for model work. Every job is recorded in memory, run by the
// adapter registered for its capability, bounded per capability (OCR, speech and embedding by
// FIFO semaphores, the language model by the LlmGate), retried after transient failures with a
// fixed pause, and can be read, listed, awaited, cancelled and retried. Every attempt carries
// the generation it was started for and changes its job only while that is still current, so
// the late result of an attempt from before a cancel or a retry never lands.
// The table is bounded: running and pending jobs always stay; of the finished ones only the
// newest `finished_jobs_kept` are kept (never one that a wait() is still reading), and a
// finished job's output is dropped once the callers waiting for it have it (the first wait()
// after the end gets it when nobody was waiting). The job list therefore shows every live
// job, and finished jobs with their state, attempts, times and last error, outputs only until
// they were collected.
// Threading: a cheap handle; copies are the same queue, safe from any task on any thread. The
// table's lock and the gate's lock are plain locks, never held together or across a suspension.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "vantorel/models/job_snapshot.hpp"
#include "vantorel/models/llm_gate.hpp"
#include "vantorel/models/model_adapter.hpp"
#include "vantorel/models/queue_error.hpp"

namespace vantorel::models {

struct QueueConfig {
    // The same pause after every retryable failure.
    std::chrono::nanoseconds retry_delay = std::chrono::seconds(2);
    std::size_t ocr_concurrency = 1;
    std::size_t asr_concurrency = 1;
    std::size_t embedding_concurrency = 2;
    // Units of the language-model gate.
    std::size_t llm_concurrency = 1;
    // Counted from 1; 0 is taken as 1.
    std::uint32_t max_attempts = 3;
    std::size_t finished_jobs_kept = 1000;
};

// Runs with the new job's id once the job is recorded and before its first attempt starts.
using PrepareJob = std::move_only_function<void(const std::string& job_id)>;

class ModelQueue {
public:
    // Attempts run on `executor`. A later adapter of the same capability replaces an earlier
    // one; a capability without an adapter fails only when a job of it is submitted.
    [[nodiscard]] static std::expected<ModelQueue, QueueError> create(asio::any_io_executor executor,
                                                                      const std::vector<SharedAdapter>& adapters,
                                                                      QueueConfig config = {});

    // Record the job and start its attempt task; they never wait for the job.
    [[nodiscard]] std::expected<std::string, QueueError> submit(ModelInput input) const;
    [[nodiscard]] std::expected<std::string, QueueError> submit_with(ModelInput input, JobPriority priority) const;
    // The job's attempts run on `runs_on` when given (the caller's own executor, so that what
    // the job streams reaches the caller without waking another thread); after retry() they
    // run on the queue's.
    [[nodiscard]] std::expected<std::string, QueueError> submit_prepared(ModelInput input, JobPriority priority,
                                                                         PrepareJob prepare,
                                                                         asio::any_io_executor runs_on = {}) const;

    // Completes once the job is done, failed or cancelled, with its snapshot then.
    [[nodiscard]] asio::awaitable<std::expected<JobSnapshot, QueueError>> wait(std::string job_id) const;
    [[nodiscard]] std::expected<JobSnapshot, QueueError> get(const std::string& job_id) const;
    // Oldest first by creation time.
    [[nodiscard]] std::vector<JobSnapshot> list() const;
    // Restarts a failed or cancelled job with a new generation: attempts 0, no output or error.
    [[nodiscard]] std::expected<JobSnapshot, QueueError> retry(const std::string& job_id) const;
    // Cancels a pending or running job; a finished one is returned unchanged.
    [[nodiscard]] std::expected<JobSnapshot, QueueError> cancel(const std::string& job_id) const;

    // True while OCR jobs hold every OCR slot.
    [[nodiscard]] bool ocr_in_flight() const;
    [[nodiscard]] LlmLeaseHold hold_llm_lease() const;

    struct Inner;

private:
    explicit ModelQueue(std::shared_ptr<Inner> inner) noexcept : inner_(std::move(inner)) {}

    std::shared_ptr<Inner> inner_;
};

}  // namespace vantorel::models
