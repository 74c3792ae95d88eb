// Where the client finds the daemon's control socket. A client is normally given the path
// the daemon supervisor chose; without one it takes VANTOREL_SOCKET, else a fall-back in the
// user's private runtime folder (never a shared temporary folder). The development path is
// per checkout, under the user's caches folder.
// Threading: reads the file system; safe from any thread.
#pragma once

#include <filesystem>
#include <string>

#include "vantorel/common/environment.hpp"
#include "vantorel/common/locations.hpp"

namespace vantorel::recall_client::VantorelSocketPath {

// VANTOREL_SOCKET unchanged when set (even empty); else
// "$XDG_RUNTIME_DIR/vantorel/vantorel-v0.sock"; empty when there is no runtime folder.
[[nodiscard]] std::string clientDefault(const common::Environment& environment);

// "<caches>/Vantorel/DevSockets/<common::development_socket_name(real path of repoRoot)>";
// the caches folder is ${XDG_CACHE_HOME:-~/.cache} (relative, "Vantorel/...", without a home
// folder). Creates nothing.
[[nodiscard]] std::string development(const std::filesystem::path& repoRoot, const common::Locations& locations);
[[nodiscard]] std::string development(const std::filesystem::path& repoRoot,
                                      const std::filesystem::path& cacheDirectory);

}  // namespace vantorel::recall_client::VantorelSocketPath
