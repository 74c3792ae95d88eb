// dispatch: turns one call (request_kinds.hpp) into its reply envelope, routed by its type to
// its feature's handler.
// Threading: awaited by one connection task at a time per connection; different connections
// dispatch concurrently and share only the state's own locks.
#pragma once

#include <asio/awaitable.hpp>

#include "vantorel/daemon/app_state.hpp"
#include "vantorel/daemon/request_kinds.hpp"
#include "vantorel/protocol/response.hpp"

namespace vantorel::daemon {

[[nodiscard]] asio::awaitable<protocol::Response> dispatch(SharedState state, Call call);

}  // namespace vantorel::daemon
