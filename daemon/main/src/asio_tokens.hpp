// Completion tokens shared by the daemon's coroutines.
#pragma once

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

namespace vantoreld {

// Awaits an operation and yields (error, results...) instead of throwing on an error.
inline constexpr auto as_result = asio::experimental::as_tuple(asio::use_awaitable);

}  // namespace vantoreld
