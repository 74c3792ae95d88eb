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

#include <asio/async_result.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "vantorel/daemon/app_state.hpp"
#include "vantorel/protocol/response.hpp"
#include "vantorel/store/store_error.hpp"

namespace vantoreld {

// Writes "blocking store task panicked: <detail>" to standard error.
void report_store_job_panic(std::exception_ptr failure) noexcept;

// Runs `job` on the state's blocking pool and resumes the caller on its own executor with the
// job's value. A job that throws ends the awaiting task: the exception is logged as
// "blocking store task panicked" and raised again in the caller.
template <class Job>
asio::awaitable<std::invoke_result_t<Job&>> run_store(AppState& state, Job job) {
    using Value = std::invoke_result_t<Job&>;
    auto outcome = co_await asio::async_initiate<decltype(asio::use_awaitable),
                                                 void(std::exception_ptr, std::optional<Value>)>(
        [pool = state.blocking](auto handler, Job owned_job) {
            asio::post(pool, [handler = std::move(handler), owned_job = std::move(owned_job)]() mutable {
                std::optional<Value> value;
                std::exception_ptr failure;
                try {
                    value.emplace(owned_job());
                } catch (...) {
                    failure = std::current_exception();
                    report_store_job_panic(failure);
                }
                auto home = asio::get_associated_executor(handler);
                asio::dispatch(home, [handler = std::move(handler), failure, value = std::move(value)]() mutable {
                    std::move(handler)(failure, std::move(value));
                });
            });
        },
        asio::use_awaitable, std::move(job));
    co_return std::move(*outcome);
}

// A success envelope whose data is the record as a generic JSON value, or, when the record
// cannot be converted, a failure envelope (never `ok` true with null data).
template <class Record>
[[nodiscard]] vantorel::protocol::Response success_response(const Record& record) {
    try {
        vantorel::protocol::JsonValue data(record);
        return vantorel::protocol::Response::success(std::move(data));
    } catch (const std::exception& error) {
        return vantorel::protocol::Response::failure(std::string("could not encode the reply: ") + error.what());
    }
}

template <class Record>
[[nodiscard]] vantorel::protocol::Response into_response(const vantorel::store::StoreResult<Record>& result) {
    if (!result) return vantorel::protocol::Response::failure(result.error().text());
    return success_response(*result);
}

}  // namespace vantoreld
