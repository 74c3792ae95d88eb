// Where the client finds the daemon's control socket. A client is normally given the path
// the daemon supervisor chose; without one it takes VANTOREL_SOCKET, else a fall-back in the
// user's private runtime folder (never a shared temporary folder).
// Threading: reads nothing but the Environment; safe from any thread.
#pragma once

#include <string>

#include "vantorel/common/environment.hpp"

namespace vantorel::recall_client::VantorelSocketPath {

// VANTOREL_SOCKET unchanged when set (even empty); else
// "$XDG_RUNTIME_DIR/vantorel/vantorel-v0.sock"; empty when there is no runtime folder.
[[nodiscard]] std::string clientDefault(const common::Environment& environment);

}  // namespace vantorel::recall_client::VantorelSocketPath
