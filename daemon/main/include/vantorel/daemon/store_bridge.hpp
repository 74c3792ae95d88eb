// The bridge from request handling to the blocking vault: run_store moves one self-contained
// job onto the blocking pool and suspends the caller until it is done; into_response turns a
// vault result into a reply envelope.
// Threading: run_store may be awaited from any task; the job runs on a pool thread, once,
// to its end, even when nobody waits for it any more.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include "vantorel/daemon/app_state.hpp"
#include "vantorel/protocol/response.hpp"
#include "vantorel/store/store_error.hpp"

namespace vantorel::daemon {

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

// Runs `job` on the state's blocking pool and resumes the caller on its own executor with the
// job's value. A job that throws ends the awaiting task: the exception is logged as
// "blocking store task panicked" and raised again in the caller.
// Callers name the job before awaiting (`auto job = [...] {...}; co_await run_store(state,
// std::move(job));`): GCC 12 destroys a lambda temporary of a co_await expression twice,
// which releases whatever it captured (the shared state) one time too many.
template <class Job>
asio::awaitable<std::invoke_result_t<std::decay_t<Job>&>> run_store(AppState& state, Job&& job) {
    std::decay_t<Job> owned(std::forward<Job>(job));
    auto value = co_await asio::co_spawn(state.blocking, detail::run_on_pool(std::move(owned)), asio::use_awaitable);
    co_return std::move(*value);
}

// A store failure answers with its error text; a record that cannot be converted is a failure too.
template <class Record>
[[nodiscard]] protocol::Response into_response(const store::StoreResult<Record>& result) {
    if (!result) return protocol::Response::failure(result.error().text());
    return protocol::Response::success(*result);
}

}  // namespace vantorel::daemon
