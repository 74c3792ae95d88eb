// Completion tokens shared by the daemon's coroutines.
#pragma once

#include <system_error>

#include <asio/experimental/as_tuple.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

namespace vantorel::daemon {

// Awaits an operation and yields (error, results...) instead of throwing on an error.
inline constexpr auto as_result = asio::experimental::as_tuple(asio::use_awaitable);

// Awaits an operation, stores its error in `error` and yields the rest of its results.
inline auto into(std::error_code& error) {
    return asio::redirect_error(asio::use_awaitable, error);
}

}  // namespace vantorel::daemon
