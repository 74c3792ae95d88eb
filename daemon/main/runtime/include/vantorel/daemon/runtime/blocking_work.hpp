// The one way from the runtime to blocking work (vault, keyring, files): run_blocking moves one
// self-contained job onto the blocking pool and suspends the caller until it is done. The vault
// and keyring façades are built on it.
// Threading: run_blocking may be awaited from any task; the job runs on a pool thread, once,
// to its end, even when nobody waits for it any more.
#pragma once

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

namespace vantorel::daemon {

using BlockingExecutor = asio::thread_pool::executor_type;

// Writes "blocking store task panicked: <detail>" to standard error.
void report_store_job_panic(std::exception_ptr failure) noexcept;

namespace detail {

template <class Job>
asio::awaitable<std::optional<std::invoke_result_t<Job&>>> run_on_pool(Job job) {
    try {
        co_return job();
    } catch (...) {
        report_store_job_panic(std::current_exception());
        throw;
    }
}

}  // namespace detail

// Runs `job` on the blocking pool and resumes the caller on its own executor with the job's
// value. A job that throws ends the awaiting task: the exception is logged as "blocking store
// task panicked" and raised again in the caller.
// Callers name the job before awaiting (`auto job = [...] {...}; co_await run_blocking(pool,
// std::move(job));`, see co_await_operand.hpp).
template <class Job>
asio::awaitable<std::invoke_result_t<std::decay_t<Job>&>> run_blocking(BlockingExecutor pool, Job&& job) {
    std::decay_t<Job> owned(std::forward<Job>(job));
    auto value = co_await asio::co_spawn(pool, detail::run_on_pool(std::move(owned)), asio::use_awaitable);
    co_return std::move(*value);
}

// Runs `job` on the blocking pool without waiting for it; its result is dropped.
template <class Job>
void start_blocking(BlockingExecutor pool, Job&& job) {
    asio::post(pool, std::forward<Job>(job));
}

}  // namespace vantorel::daemon
