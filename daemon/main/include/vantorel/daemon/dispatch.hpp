// dispatch: turns one decoded control request into one reply envelope. The connection serves
// the four raw-byte reads and the chat stream itself; every other request type comes here.
// Threading: awaited by one connection task at a time per connection; different connections
// dispatch concurrently and share only the state's own locks.
#pragma once

#include <asio/awaitable.hpp>

#include "vantorel/daemon/app_state.hpp"
#include "vantorel/protocol/request.hpp"
#include "vantorel/protocol/response.hpp"

namespace vantorel::daemon {

[[nodiscard]] asio::awaitable<protocol::Response> dispatch(SharedState state, protocol::Request request);

}  // namespace vantorel::daemon
