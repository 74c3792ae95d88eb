// Where the daemon's control socket lives when nobody says otherwise: VANTOREL_SOCKET, else a
// per-checkout path for a daemon running from a build tree of a source checkout
// (common::Locations::development_socket, the one the application takes), else
// vantorel.sock in the installed data folder. Folders on the way are not created here.
// Threading: reads the file system; safe from any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>

#include "vantorel/common/environment.hpp"
#include "vantorel/common/locations.hpp"
#include "vantorel/protocol/protocol_error.hpp"

namespace vantorel::protocol {

// VANTOREL_SOCKET when set and not empty, else as above.
[[nodiscard]] std::expected<std::filesystem::path, ProtocolError> default_socket_path(
    const common::Environment& environment);

// vantorel.sock in the installed data folder, `${XDG_DATA_HOME:-~/.local/share}/Vantorel`;
// VANTOREL_DATA_DIR plays no part. Fails without a home folder.
[[nodiscard]] std::expected<std::filesystem::path, ProtocolError> installed_socket_path(
    const common::Locations& locations);

// The checkout whose build tree holds `executable` (<root>/build*/bin/<exe>, the root holding
// this project's top-level CMakeLists.txt); nothing for an installed binary.
[[nodiscard]] std::optional<std::filesystem::path> checkout_root_of_build(const std::filesystem::path& executable);

}  // namespace vantorel::protocol
