#include "vantorel/common/log.hpp"
#include "vantorel/models/model_queue.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <variant>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "vantorel/common/async_semaphore.hpp"
#include "vantorel/common/change_broadcast.hpp"
#include "vantorel/common/clock.hpp"
#include "vantorel/common/mutex.hpp"
#include "vantorel/common/uuid.hpp"

namespace vantorel::models {
namespace {

using namespace asio::experimental::awaitable_operators;

constexpr std::string_view kCancelledByCaller = "cancelled by caller";

// A worker that is not installed fails every job of its kind alike: its failure is logged for the
// first job only.
enum class FailureLog : std::uint8_t { EveryJob, OncePerText };

std::size_t slot_of(ModelCapability capability) {
    return static_cast<std::size_t>(capability);
}

struct JobRecord {
    JobPriority priority;
    JobSnapshot snapshot;
    ModelInput input;
    Cancellation cancellation;
    std::uint64_t generation = 0;
    // wait() calls reading this job right now; the job is not forgotten while any is.
    std::size_t readers = 0;
    // Set while the job is finished: its key in the finished-jobs order.
    std::optional<std::uint64_t> finished_key;
};

// What one attempt works on, copied out of the record.
struct AttemptPlan {
    ModelInput input;
    ModelCapability capability;
    Cancellation cancellation;
    std::uint32_t attempts;
    std::uint32_t max_attempts;
    JobPriority priority;
};

}  // namespace

struct ModelQueue::Inner {
    asio::any_io_executor executor;
    QueueConfig config;
    std::array<SharedAdapter, 4> adapters;
    // Semaphores of OCR, speech and embedding; the language model has the gate instead.
    std::array<std::unique_ptr<common::AsyncSemaphore>, 3> slots;
    std::shared_ptr<LlmGate> gate;

    mutable common::Mutex mutex;
    std::unordered_map<std::string, JobRecord> jobs GUARDED_BY(mutex);
    std::map<std::uint64_t, std::string> finished GUARDED_BY(mutex);  // oldest first
    std::uint64_t next_finished_key GUARDED_BY(mutex) = 0;
    common::ChangeBroadcast changed;  // notified after the mutex is released
    std::set<std::string> failures_said_once GUARDED_BY(mutex);
    common::Logger log{""};

    // Runs `change` on job (id, generation) under the lock and stamps the record when it
    // answers true; then tells waiters. False when the job is gone, superseded or refused.
    template <class Change>
    bool update_job(const std::string& id, std::uint64_t generation, Change&& change) {
        {
            common::LockGuard lock(mutex);
            const auto found = jobs.find(id);
            if (found == jobs.end() || found->second.generation != generation) return false;
            if (!change(found->second)) return false;
            found->second.snapshot.updated_at_ms = common::now_ms();
            if (is_terminal(found->second.snapshot.state)) mark_finished_locked(found->second);
        }
        changed.notify();
        return true;
    }

    bool finish_failed(const std::string& id, std::uint64_t generation, const JobError& error,
                       FailureLog logged = FailureLog::EveryJob) {
        const bool changed_record = update_job(id, generation, [&error](JobRecord& record) {
            if (record.snapshot.state == JobState::Cancelled) return false;
            record.snapshot.state = JobState::Failed;
            record.snapshot.last_error = error;
            return true;
        });
        if (changed_record && (logged == FailureLog::EveryJob || first_saying(error.text))) {
            log.log("model job {} failed: {}", id, error.text);
        }
        return changed_record;
    }

    bool first_saying(const std::string& text) {
        common::LockGuard lock(mutex);
        return failures_said_once.insert(text).second;
    }

    void mark_finished_locked(JobRecord& record) REQUIRES(mutex) {
        if (record.finished_key) return;
        record.finished_key = next_finished_key++;
        finished.emplace(*record.finished_key, record.snapshot.id);
        forget_old_jobs_locked();
    }

    void unmark_finished_locked(JobRecord& record) REQUIRES(mutex) {
        if (!record.finished_key) return;
        finished.erase(*record.finished_key);
        record.finished_key.reset();
    }

    void forget_old_jobs_locked() REQUIRES(mutex) {
        auto entry = finished.begin();
        while (finished.size() > config.finished_jobs_kept && entry != finished.end()) {
            const auto record = jobs.find(entry->second);
            if (record != jobs.end() && record->second.readers > 0) {
                ++entry;
                continue;
            }
            if (record != jobs.end()) jobs.erase(record);
            entry = finished.erase(entry);
        }
    }

    void start_attempts(std::shared_ptr<Inner> self, std::string id, std::uint64_t generation,
                        const asio::any_io_executor& runs_on);
};

namespace {

asio::awaitable<void> run_attempts(std::shared_ptr<ModelQueue::Inner> inner, std::string id, std::uint64_t generation);

// Waits for the right to run: a slot of the capability or a unit of the gate. Nothing held
// when the job's cancellation came first.
struct RightToRun {
    common::AsyncSemaphore::Permit permit;
    LlmGate::Unit unit;

    [[nodiscard]] bool held() const noexcept { return permit.held() || unit.held(); }
    void release() noexcept {
        permit.release();
        unit.release();
    }
};

asio::awaitable<RightToRun> obtain_right_to_run(ModelQueue::Inner& inner, const AttemptPlan& plan) {
    RightToRun right;
    if (plan.capability == ModelCapability::Llm) {
        right.unit = co_await inner.gate->acquire(plan.priority, plan.cancellation);
        co_return right;
    }
    // A permit obtained together with the cancellation is given back when the race drops it.
    auto outcome = co_await (inner.slots[slot_of(plan.capability)]->acquire() || plan.cancellation.cancelled());
    if (outcome.index() == 0) right.permit = std::move(std::get<0>(outcome));
    co_return right;
}

// True when the pause ran out; false when the job was cancelled first.
asio::awaitable<bool> pause_before_retry(std::chrono::nanoseconds delay, const Cancellation& cancellation) {
    asio::steady_timer timer(co_await asio::this_coro::executor, delay);
    auto outcome = co_await (timer.async_wait(asio::use_awaitable) || cancellation.cancelled());
    co_return outcome.index() == 0;
}

// Counts the attempt and says what it runs; nothing once the job is no longer pending.
std::optional<AttemptPlan> next_attempt(ModelQueue::Inner& inner, const std::string& id, std::uint64_t generation) {
    std::optional<AttemptPlan> plan;
    inner.update_job(id, generation, [&plan](JobRecord& record) {
        if (record.snapshot.state != JobState::Pending) return false;
        ++record.snapshot.attempts;
        plan.emplace(AttemptPlan{.input = record.input,
                                 .capability = record.snapshot.capability,
                                 .cancellation = record.cancellation,
                                 .attempts = record.snapshot.attempts,
                                 .max_attempts = record.snapshot.max_attempts,
                                 .priority = record.priority});
        return true;
    });
    return plan;
}

// Runs the attempt once it has the right to; nothing when the job ended before it could run.
asio::awaitable<std::optional<AdapterResult>> run_attempt(ModelQueue::Inner& inner, const std::string& id,
                                                          std::uint64_t generation, const AttemptPlan& plan) {
    const SharedAdapter adapter = inner.adapters[slot_of(plan.capability)];
    if (!adapter) {
        inner.finish_failed(id, generation, JobError::from_queue("adapter disappeared"));
        co_return std::nullopt;
    }
    RightToRun right = co_await obtain_right_to_run(inner, plan);
    if (!right.held()) co_return std::nullopt;  // cancelled: the canceller has set the state
    const bool running = inner.update_job(id, generation, [](JobRecord& record) {
        if (record.snapshot.state == JobState::Cancelled) return false;
        record.snapshot.state = JobState::Running;
        return true;
    });
    if (!running) co_return std::nullopt;
    AdapterResult result = co_await adapter->execute(id, plan.input, plan.cancellation);
    // The next job may start while this result is recorded.
    right.release();
    co_return result;
}

void record_done(ModelQueue::Inner& inner, const std::string& id, std::uint64_t generation, ModelOutput output) {
    const std::string summary = output_summary(output);
    const bool done = inner.update_job(id, generation, [&output](JobRecord& record) {
        if (record.snapshot.state == JobState::Cancelled) return false;
        record.snapshot.state = JobState::Done;
        record.snapshot.output = std::move(output);
        record.snapshot.last_error.reset();
        return true;
    });
    if (done) inner.log.log("model job {} done ({})", id, summary);
}

// Fails the job, or sets it pending again and pauses when the error may pass; true when the
// job is to be tried again.
asio::awaitable<bool> retry_after(ModelQueue::Inner& inner, const std::string& id, std::uint64_t generation,
                                  const AttemptPlan& plan, const AdapterError& error) {
    if (error.retry_class() == RetryClass::Cancelled) co_return false;
    if (error.retry_class() == RetryClass::Retry && plan.attempts < plan.max_attempts) {
        const bool pending = inner.update_job(id, generation, [&error](JobRecord& record) {
            if (record.snapshot.state == JobState::Cancelled) return false;
            record.snapshot.state = JobState::Pending;
            record.snapshot.last_error = JobError::of(error);
            return true;
        });
        co_return pending&& co_await pause_before_retry(inner.config.retry_delay, plan.cancellation);
    }
    const bool missing_program =
        error.kind() == AdapterError::Kind::ExecutableMissing || error.kind() == AdapterError::Kind::ExecutableNotBuilt;
    inner.finish_failed(id, generation, JobError::of(error),
                        missing_program ? FailureLog::OncePerText : FailureLog::EveryJob);
    co_return false;
}

// One attempt after another until the job ends or is superseded.
asio::awaitable<void> attempt_loop(ModelQueue::Inner& inner, const std::string& id, std::uint64_t generation) {
    for (;;) {
        const std::optional<AttemptPlan> plan = next_attempt(inner, id, generation);
        if (!plan) co_return;
        std::optional<AdapterResult> result = co_await run_attempt(inner, id, generation, *plan);
        if (!result) co_return;
        if (*result) {
            record_done(inner, id, generation, std::move(**result));
            co_return;
        }
        if (!co_await retry_after(inner, id, generation, *plan, result->error())) co_return;
    }
}

asio::awaitable<void> run_attempts(std::shared_ptr<ModelQueue::Inner> inner, std::string id, std::uint64_t generation) {
    std::string failure;
    try {
        co_await attempt_loop(*inner, id, generation);
        co_return;
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // An adapter that throws instead of answering an AdapterError still ends its job.
    inner->finish_failed(id, generation, JobError::from_queue(fmt::format("model job attempt failed: {}", failure)));
}

}  // namespace

void ModelQueue::Inner::start_attempts(std::shared_ptr<Inner> self, std::string id, std::uint64_t generation,
                                       const asio::any_io_executor& runs_on) {
    asio::co_spawn(runs_on ? runs_on : executor, run_attempts(std::move(self), std::move(id), generation),
                   asio::detached);
}

std::expected<ModelQueue, QueueError> ModelQueue::create(asio::any_io_executor executor,
                                                         const std::vector<SharedAdapter>& adapters,
                                                         QueueConfig config) {
    auto inner = std::make_shared<Inner>();
    for (const auto& adapter : adapters) inner->adapters[slot_of(adapter->capability())] = adapter;
    const std::array<std::size_t, 4> concurrency = {config.ocr_concurrency, config.asr_concurrency,
                                                    config.embedding_concurrency, config.llm_concurrency};
    for (const auto capability : kAllCapabilities) {
        if (concurrency[slot_of(capability)] == 0) return std::unexpected(QueueError::invalid_concurrency(capability));
    }
    for (std::size_t i = 0; i < inner->slots.size(); ++i) {
        inner->slots[i] = std::make_unique<common::AsyncSemaphore>(concurrency[i]);
    }
    inner->gate = std::make_shared<LlmGate>(config.llm_concurrency);
    inner->executor = std::move(executor);
    inner->config = config;
    return ModelQueue(std::move(inner));
}

std::expected<std::string, QueueError> ModelQueue::submit(ModelInput input) const {
    return submit_with(std::move(input), JobPriority::interactive());
}

std::expected<std::string, QueueError> ModelQueue::submit_with(ModelInput input, JobPriority priority) const {
    return submit_prepared(std::move(input), priority, [](const std::string&) {});
}

std::expected<std::string, QueueError> ModelQueue::submit_prepared(ModelInput input, JobPriority priority,
                                                                   PrepareJob prepare,
                                                                   asio::any_io_executor runs_on) const {
    const ModelCapability capability = capability_of(input);
    const SharedAdapter& adapter = inner_->adapters[slot_of(capability)];
    if (!adapter) return std::unexpected(QueueError::missing_adapter(capability));

    const std::string id = common::new_uuid_v7();
    const std::int64_t now = common::now_ms();
    JobRecord record{.priority = priority,
                     .snapshot = JobSnapshot{.id = id,
                                             .capability = capability,
                                             .adapter = std::string(adapter->name()),
                                             .state = JobState::Pending,
                                             .attempts = 0,
                                             .max_attempts = std::max<std::uint32_t>(1, inner_->config.max_attempts),
                                             .created_at_ms = now,
                                             .updated_at_ms = now,
                                             .output = std::nullopt,
                                             .last_error = std::nullopt},
                     .input = std::move(input),
                     .cancellation = Cancellation(),
                     .generation = 0};
    {
        common::LockGuard lock(inner_->mutex);
        inner_->jobs.emplace(id, std::move(record));
    }
    prepare(id);
    inner_->changed.notify();
    inner_->start_attempts(inner_, id, 0, runs_on);
    return id;
}

asio::awaitable<std::expected<JobSnapshot, QueueError>> ModelQueue::wait(std::string job_id) const {
    const auto inner = inner_;
    // Counts this wait as a reader of the job until it returns or its task is destroyed.
    struct Reading {
        ModelQueue::Inner& inner;
        const std::string& id;
        bool counted = false;
        ~Reading() {
            if (!counted) return;
            common::LockGuard lock(inner.mutex);
            if (const auto found = inner.jobs.find(id); found != inner.jobs.end()) --found->second.readers;
        }
    } reading{*inner, job_id};

    for (;;) {
        const auto subscription = inner->changed.subscribe();
        {
            common::LockGuard lock(inner->mutex);
            const auto found = inner->jobs.find(job_id);
            if (found == inner->jobs.end()) co_return std::unexpected(QueueError::missing_job(job_id));
            JobRecord& record = found->second;
            if (!reading.counted) {
                ++record.readers;
                reading.counted = true;
            }
            if (is_terminal(record.snapshot.state)) {
                JobSnapshot snapshot = record.snapshot;
                --record.readers;
                reading.counted = false;
                // The last of the callers waiting for the job has its output now.
                if (record.readers == 0) record.snapshot.output.reset();
                co_return snapshot;
            }
        }
        co_await subscription.changed();
    }
}

std::expected<JobSnapshot, QueueError> ModelQueue::get(const std::string& job_id) const {
    common::LockGuard lock(inner_->mutex);
    const auto found = inner_->jobs.find(job_id);
    if (found == inner_->jobs.end()) return std::unexpected(QueueError::missing_job(job_id));
    return found->second.snapshot;
}

std::vector<JobSnapshot> ModelQueue::list() const {
    std::vector<JobSnapshot> snapshots;
    {
        common::LockGuard lock(inner_->mutex);
        snapshots.reserve(inner_->jobs.size());
        for (const auto& [id, record] : inner_->jobs) snapshots.push_back(record.snapshot);
    }
    std::ranges::stable_sort(snapshots, {}, &JobSnapshot::created_at_ms);
    return snapshots;
}

std::expected<JobSnapshot, QueueError> ModelQueue::retry(const std::string& job_id) const {
    JobSnapshot snapshot;
    std::uint64_t generation = 0;
    {
        common::LockGuard lock(inner_->mutex);
        const auto found = inner_->jobs.find(job_id);
        if (found == inner_->jobs.end()) return std::unexpected(QueueError::missing_job(job_id));
        JobRecord& record = found->second;
        if (record.snapshot.state != JobState::Failed && record.snapshot.state != JobState::Cancelled) {
            return std::unexpected(QueueError::not_retryable(job_id));
        }
        record.cancellation.cancel();
        record.cancellation = Cancellation();
        generation = ++record.generation;
        record.snapshot.state = JobState::Pending;
        record.snapshot.attempts = 0;
        record.snapshot.updated_at_ms = common::now_ms();
        record.snapshot.output.reset();
        record.snapshot.last_error.reset();
        inner_->unmark_finished_locked(record);
        snapshot = record.snapshot;
    }
    inner_->changed.notify();
    inner_->start_attempts(inner_, job_id, generation, {});
    return snapshot;
}

std::expected<JobSnapshot, QueueError> ModelQueue::cancel(const std::string& job_id) const {
    JobSnapshot snapshot;
    {
        common::LockGuard lock(inner_->mutex);
        const auto found = inner_->jobs.find(job_id);
        if (found == inner_->jobs.end()) return std::unexpected(QueueError::missing_job(job_id));
        JobRecord& record = found->second;
        if (record.snapshot.state == JobState::Pending || record.snapshot.state == JobState::Running) {
            record.cancellation.cancel();
            ++record.generation;
            record.snapshot.state = JobState::Cancelled;
            record.snapshot.updated_at_ms = common::now_ms();
            record.snapshot.last_error = JobError::from_queue(std::string(kCancelledByCaller));
            snapshot = record.snapshot;
            inner_->mark_finished_locked(record);
        } else {
            snapshot = record.snapshot;
        }
    }
    inner_->changed.notify();
    return snapshot;
}

bool ModelQueue::ocr_in_flight() const {
    return inner_->slots[slot_of(ModelCapability::Ocr)]->available() == 0;
}

LlmLeaseHold ModelQueue::hold_llm_lease() const {
    return inner_->gate->hold_lease();
}

}  // namespace vantorel::models
