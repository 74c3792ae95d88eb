#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "scripted_adapter.hpp"
#include "vantorel/common/clock.hpp"
#include "vantorel/models/model_queue.hpp"
#include "vantorel/test_support/run_coroutine.hpp"

namespace vantorel::models {
namespace {

using test_support::run_coroutine;
using testing::always;
using testing::Calls;
using testing::input_of;
using testing::ScriptedAdapter;

const AdapterResult kLlmAnswer = ModelOutput(LlmOutput{.text = "answer"});

QueueConfig quick_config() {
    QueueConfig config;
    config.retry_delay = std::chrono::milliseconds(1);
    return config;
}

std::shared_ptr<ScriptedAdapter> adapter(ModelCapability capability, Calls calls, ScriptedAdapter::Answer answer,
                                         std::string name = "scripted") {
    return std::make_shared<ScriptedAdapter>(capability, std::move(name), calls, std::move(answer));
}

ModelQueue make_queue(asio::io_context& io, std::vector<SharedAdapter> adapters, QueueConfig config = quick_config()) {
    auto queue = ModelQueue::create(io.get_executor(), adapters, config);
    EXPECT_TRUE(queue.has_value());
    return std::move(*queue);
}

std::string submit(const ModelQueue& queue, ModelCapability capability,
                   JobPriority priority = JobPriority::interactive()) {
    auto id = queue.submit_with(input_of(capability), priority);
    EXPECT_TRUE(id.has_value());
    return id.value_or("");
}

asio::awaitable<JobSnapshot> finished(const ModelQueue& queue, std::string id) {
    auto snapshot = co_await queue.wait(std::move(id));
    EXPECT_TRUE(snapshot.has_value());
    co_return snapshot.value_or(JobSnapshot{});
}

asio::awaitable<void> settle() {
    for (int i = 0; i < 50; ++i) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

TEST(ModelQueueCreate, ChecksConcurrencyInOrderAndKeepsTheLastAdapterOfACapability) {
    asio::io_context io;
    QueueConfig asr_zero;
    asr_zero.asr_concurrency = 0;
    QueueConfig ocr_and_asr_zero = asr_zero;
    ocr_and_asr_zero.ocr_concurrency = 0;
    const std::vector<SharedAdapter> none;
    EXPECT_EQ(ModelQueue::create(io.get_executor(), none, asr_zero).error().text(),
              "model concurrency for Asr must be at least one");
    EXPECT_EQ(ModelQueue::create(io.get_executor(), none, ocr_and_asr_zero).error().text(),
              "model concurrency for Ocr must be at least one");

    QueueConfig no_attempts = quick_config();
    no_attempts.max_attempts = 0;
    const auto queue = make_queue(io,
                                  {adapter(ModelCapability::Llm, Calls::RunAtOnce, always(kLlmAnswer), "first"),
                                   adapter(ModelCapability::Llm, Calls::RunAtOnce, always(kLlmAnswer), "second")},
                                  no_attempts);
    EXPECT_EQ(queue.submit(input_of(ModelCapability::Embedding)).error().text(),
              "no model adapter is registered for Embedding");
    EXPECT_TRUE(queue.list().empty());
    const auto id = submit(queue, ModelCapability::Llm);
    const auto done = run_coroutine(io, finished(queue, id));
    EXPECT_EQ(done.adapter, "second");
    EXPECT_EQ(done.max_attempts, 1U);
    EXPECT_EQ(done.state, JobState::Done);
    EXPECT_EQ(done.output, ModelOutput(LlmOutput{.text = "answer"}));
    EXPECT_EQ(done.attempts, 1U);
}

// Many jobs of every kind submitted from several threads at once: each capability runs at most
// its own count at a time, and the capabilities do not wait for each other.
TEST(ModelQueueGates, HoldTheirCountsUnderConcurrentSubmits) {
    asio::io_context io(4);
    const auto ocr = adapter(ModelCapability::Ocr, Calls::Yielding, always(ModelOutput(OcrOutput{.text = "t"})));
    const auto asr = adapter(ModelCapability::Asr, Calls::Yielding, always(ModelOutput(AsrOutput{.text = "t"})));
    const auto embedding =
        adapter(ModelCapability::Embedding, Calls::Yielding, always(ModelOutput(EmbeddingOutput{.vector = {1.0F}})));
    const auto llm = adapter(ModelCapability::Llm, Calls::Yielding, always(ModelOutput(LlmOutput{.text = "t"})));
    const auto queue = make_queue(io, {ocr, asr, embedding, llm});

    auto submitter = [&queue](ModelCapability capability) -> asio::awaitable<std::vector<JobSnapshot>> {
        std::vector<std::string> ids;
        for (int i = 0; i < 12; ++i) ids.push_back(submit(queue, capability, JobPriority::background()));
        std::vector<JobSnapshot> results;
        for (auto& id : ids) results.push_back(co_await finished(queue, id));
        co_return results;
    };
    auto everything = [&]() -> asio::awaitable<void> {
        using namespace asio::experimental::awaitable_operators;
        auto [a, b, c, d] = co_await (submitter(ModelCapability::Ocr) && submitter(ModelCapability::Asr) &&
                                      submitter(ModelCapability::Embedding) && submitter(ModelCapability::Llm));
        for (const auto* results : {&a, &b, &c, &d}) {
            for (const auto& job : *results) EXPECT_EQ(job.state, JobState::Done);
        }
    };
    run_coroutine(io, everything(), 4);
    EXPECT_EQ(ocr->started().size(), 12U);
    EXPECT_EQ(ocr->most_running(), 1U);
    EXPECT_EQ(asr->most_running(), 1U);
    EXPECT_LE(embedding->most_running(), 2U);
    EXPECT_EQ(llm->most_running(), 1U);
    EXPECT_EQ(queue.list().size(), 48U);
}

TEST(ModelQueueAttempts, RetryableErrorsUseEveryAttemptAndOthersFailAtOnce) {
    const struct {
        AdapterError error;
        std::uint32_t attempts;
    } cases[] = {
        // A stall is found once, not waited out three times.
        {AdapterError::timed_out(300), 1},
        {AdapterError::timed_out("could not reach http://127.0.0.1:9/v1/chat/completions: Operation timed out"), 1},
        {AdapterError::exited_unsuccessfully("boom"), 3},
        {AdapterError::io(std::make_error_code(std::errc::broken_pipe)), 3},
        {AdapterError::invalid_output("bad"), 1},
        {AdapterError::asset_missing("gone"), 1},
        {AdapterError::executable_missing("/w"), 1},
    };
    for (const auto& c : cases) {
        asio::io_context io;
        const auto failing = adapter(ModelCapability::Asr, Calls::RunAtOnce, always(std::unexpected(c.error)));
        const auto queue = make_queue(io, {failing});
        const auto id = submit(queue, ModelCapability::Asr);
        const auto failed = run_coroutine(io, finished(queue, id));
        EXPECT_EQ(failed.state, JobState::Failed);
        EXPECT_EQ(failed.attempts, c.attempts) << c.error.text();
        // The job keeps the adapter's kind beside the text it shows.
        EXPECT_EQ(failed.last_error, (JobError{c.error.kind(), c.error.text()}));
        EXPECT_EQ(failing->started().size(), c.attempts);
    }
}

// A worker that is not installed fails every job alike; the log says so for the first job only,
// while other failures keep a line per job.
TEST(ModelQueueAttempts, AMissingProgramIsLoggedOnceAndOtherFailuresPerJob) {
    const struct {
        AdapterError error;
        std::size_t lines;
    } cases[] = {
        {AdapterError::executable_missing("/w/asr"), 1},
        {AdapterError::invalid_output("bad"), 3},
    };
    for (const auto& c : cases) {
        asio::io_context io;
        const auto failing = adapter(ModelCapability::Asr, Calls::RunAtOnce, always(std::unexpected(c.error)));
        const auto queue = make_queue(io, {failing});
        ::testing::internal::CaptureStderr();
        for (int job = 0; job < 3; ++job) {
            const auto failed = run_coroutine(io, finished(queue, submit(queue, ModelCapability::Asr)));
            EXPECT_EQ(failed.last_error, JobError::of(c.error));
        }
        const std::string logged = ::testing::internal::GetCapturedStderr();
        std::size_t lines = 0;
        for (auto at = logged.find(c.error.text()); at != std::string::npos; at = logged.find(c.error.text(), at + 1))
            ++lines;
        EXPECT_EQ(lines, c.lines) << logged;
    }
}

TEST(ModelQueueAttempts, APendingRetryShowsTheErrorAndACancelInThePauseEndsIt) {
    asio::io_context io;
    const auto flaky = adapter(ModelCapability::Embedding, Calls::RunAtOnce,
                               always(std::unexpected(AdapterError::io(std::make_error_code(std::errc::broken_pipe)))));
    QueueConfig config = quick_config();
    config.retry_delay = std::chrono::hours(1);
    const auto queue = make_queue(io, {flaky}, config);
    const auto id = submit(queue, ModelCapability::Embedding);
    run_coroutine(io, flaky->until_started(1));
    io.poll();
    const auto waiting = queue.get(id);
    ASSERT_TRUE(waiting.has_value());
    EXPECT_EQ(waiting->state, JobState::Pending);
    EXPECT_EQ(waiting->attempts, 1U);
    EXPECT_EQ(waiting->last_error, (JobError{AdapterError::Kind::Io,
                                             AdapterError::io(std::make_error_code(std::errc::broken_pipe)).text()}));
    // A cancel in the retry pause ends the job there.
    EXPECT_EQ(queue.cancel(id)->state, JobState::Cancelled);
    io.run();
    EXPECT_EQ(flaky->started().size(), 1U);
}

TEST(ModelQueueCancel, AJobWaitingForItsSlotNeverRunsAndFinishedJobsStayAsTheyAre) {
    asio::io_context io;
    const auto ocr = adapter(ModelCapability::Ocr, Calls::Held, always(ModelOutput(OcrOutput{.text = "t"})));
    const auto queue = make_queue(io, {ocr});
    auto scenario = [&]() -> asio::awaitable<void> {
        EXPECT_FALSE(queue.ocr_in_flight());
        const auto first = submit(queue, ModelCapability::Ocr);
        const auto second = submit(queue, ModelCapability::Ocr);
        co_await ocr->until_started(1);
        EXPECT_TRUE(queue.ocr_in_flight());

        const auto cancelled = queue.cancel(second);
        EXPECT_TRUE(cancelled && cancelled->state == JobState::Cancelled &&
                    cancelled->last_error == JobError::from_queue("cancelled by caller"));
        const auto waited = co_await finished(queue, second);
        EXPECT_EQ(waited.state, JobState::Cancelled);

        ocr->release(0);
        const auto done = co_await finished(queue, first);
        EXPECT_EQ(done.state, JobState::Done);
        co_await settle();
        EXPECT_EQ(ocr->started(), std::vector<std::string>{first});
        EXPECT_FALSE(queue.ocr_in_flight());

        EXPECT_EQ(queue.cancel(first)->state, JobState::Done);
        EXPECT_EQ(queue.retry(first).error().text(), "model job `" + first + "` is not in a retryable state");
        for (const auto& missing : {std::string("no-such-job")}) {
            const std::string text = "model job `no-such-job` does not exist";
            EXPECT_EQ(queue.get(missing).error().text(), text);
            EXPECT_EQ(queue.cancel(missing).error().text(), text);
            EXPECT_EQ(queue.retry(missing).error().text(), text);
            const auto waited_missing = co_await queue.wait(missing);
            EXPECT_EQ(waited_missing.error().text(), text);
        }
    };
    run_coroutine(io, scenario());
}

// An attempt that finishes after its job was cancelled and retried must not touch the new run.
TEST(ModelQueueRetry, ALateResultFromBeforeTheRetryChangesNothing) {
    asio::io_context io;
    const auto llm = adapter(ModelCapability::Llm, Calls::HeldIgnoringCancellation, [](std::size_t call) {
        return AdapterResult(ModelOutput(LlmOutput{.text = call == 0 ? "stale" : "fresh"}));
    });
    const auto queue = make_queue(io, {llm});
    auto scenario = [&]() -> asio::awaitable<void> {
        const auto id = submit(queue, ModelCapability::Llm);
        co_await llm->until_started(1);
        const auto created = queue.get(id)->created_at_ms;
        EXPECT_EQ(queue.cancel(id)->state, JobState::Cancelled);
        const auto retried = queue.retry(id);
        EXPECT_TRUE(retried && retried->state == JobState::Pending && retried->attempts == 0 && !retried->output &&
                    !retried->last_error && retried->created_at_ms == created);

        // The stale attempt still holds the gate; once it ends, the new one runs.
        llm->release(0);
        co_await llm->until_started(2);
        co_await settle();
        const auto during = queue.get(id);
        EXPECT_TRUE(during && during->state == JobState::Running && !during->output);
        llm->release(1);
        const auto done = co_await finished(queue, id);
        EXPECT_EQ(done.output, ModelOutput(LlmOutput{.text = "fresh"}));
        EXPECT_EQ(done.attempts, 1U);
    };
    run_coroutine(io, scenario());
}

TEST(ModelQueueTable, KeepsTheNewestFinishedJobsAndDropsOutputsOnceCollected) {
    asio::io_context io;
    const auto embedding =
        adapter(ModelCapability::Embedding, Calls::RunAtOnce, always(ModelOutput(EmbeddingOutput{.vector = {1.0F}})));
    QueueConfig config = quick_config();
    config.finished_jobs_kept = 3;
    const auto queue = make_queue(io, {embedding}, config);
    auto scenario = [&]() -> asio::awaitable<void> {
        std::vector<std::string> ids;
        for (int i = 0; i < 5; ++i) {
            ids.push_back(submit(queue, ModelCapability::Embedding));
            const auto done = co_await finished(queue, ids.back());
            EXPECT_TRUE(done.output.has_value());  // the waiter gets it
        }
        // Never waited for: it keeps its output for whoever asks.
        const auto unclaimed = submit(queue, ModelCapability::Embedding);
        co_await embedding->until_started(6);
        co_await settle();

        const auto listed = queue.list();
        EXPECT_EQ(listed.size(), 3U);
        EXPECT_EQ(queue.get(ids[0]).error().kind(), QueueError::Kind::MissingJob);
        EXPECT_EQ(queue.get(ids[2]).error().kind(), QueueError::Kind::MissingJob);
        const auto collected = queue.get(ids[4]);
        EXPECT_TRUE(collected && collected->state == JobState::Done && !collected->output);
        const auto kept = queue.get(unclaimed);
        EXPECT_TRUE(kept && kept->output.has_value());
        const auto late = co_await finished(queue, unclaimed);
        EXPECT_TRUE(late.output.has_value());
        EXPECT_FALSE(queue.get(unclaimed)->output.has_value());
    };
    run_coroutine(io, scenario());
}

TEST(ModelQueueList, IsOldestFirst) {
    asio::io_context io;
    const auto llm = adapter(ModelCapability::Llm, Calls::Held, always(kLlmAnswer));
    const auto queue = make_queue(io, {llm});
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) {
        ids.push_back(submit(queue, ModelCapability::Llm));
        // Distinct creation times.
        for (const auto start = common::now_ms(); common::now_ms() == start;) {}
    }
    std::vector<std::string> listed;
    for (const auto& job : queue.list()) listed.push_back(job.id);
    EXPECT_EQ(listed, ids);
    for (const auto& id : ids) (void)queue.cancel(id);
    io.run();
}

TEST(ModelQueuePrepare, RunsWithTheIdBeforeTheFirstAttempt) {
    asio::io_context io;
    const auto llm = adapter(ModelCapability::Llm, Calls::RunAtOnce, always(kLlmAnswer));
    const auto queue = make_queue(io, {llm});
    std::string prepared_for;
    std::size_t started_when_prepared = 99;
    const auto id = queue.submit_prepared(input_of(ModelCapability::Llm), JobPriority::interactive(),
                                          [&](const std::string& job_id) {
                                              prepared_for = job_id;
                                              started_when_prepared = llm->started().size();
                                          });
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(prepared_for, *id);
    EXPECT_EQ(started_when_prepared, 0U);
    io.run();
}

// A caller that names its own executor gets the job's attempts run there, not on the queue's.
TEST(ModelQueuePrepare, RunsTheAttemptsOnTheCallersExecutorWhenGivenOne) {
    asio::io_context queue_io;
    asio::io_context caller_io;
    const auto llm = adapter(ModelCapability::Llm, Calls::RunAtOnce, always(kLlmAnswer));
    const auto queue = make_queue(queue_io, {llm});
    const auto id = queue.submit_prepared(
        input_of(ModelCapability::Llm), JobPriority::interactive(), [](const std::string&) {},
        caller_io.get_executor());
    ASSERT_TRUE(id.has_value());
    queue_io.run();
    EXPECT_TRUE(llm->started().empty());
    caller_io.run();
    EXPECT_EQ(llm->started().size(), 1U);
    EXPECT_EQ(queue.get(*id)->state, JobState::Done);
}

}  // namespace
}  // namespace vantorel::models
