// `update_settings`: changes validated, normalised and applied in a fixed order, each applied
// change saved to settings.json, and a fresh reply built from the live state (settings_reply.hpp).
// A failing step ends the update; the steps before it stay applied.
// Threading: runs in the requesting connection's task; concurrent updates share only each
// value's own lock, and no lock is held across the helper restart or any other wait.
#pragma once

#include <asio/awaitable.hpp>

#include "vantorel/daemon/settings/settings_state.hpp"
#include "vantorel/protocol/request.hpp"
#include "vantorel/protocol/response.hpp"

namespace vantorel::daemon {

[[nodiscard]] asio::awaitable<protocol::Response> update_settings(SharedSettingsState state,
                                                                  protocol::Request::UpdateSettings changes);

}  // namespace vantorel::daemon
