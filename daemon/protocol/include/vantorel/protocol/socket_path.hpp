// Where the daemon's control socket lives when nobody says otherwise: VANTOREL_SOCKET, else a
// per-checkout path for a daemon running from a build tree of a source checkout, else
// vantorel.sock in the default data directory. Folders on the way are not created here.
// Threading: reads the environment and the file system; safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "vantorel/protocol/protocol_error.hpp"

namespace vantorel::protocol {

[[nodiscard]] std::expected<std::filesystem::path, ProtocolError> default_socket_path();

// `${XDG_DATA_HOME:-~/.local/share}/Vantorel`, the data directory when VANTOREL_DATA_DIR is unset.
[[nodiscard]] std::expected<std::filesystem::path, ProtocolError> default_data_directory();

// vantorel.sock in the default data directory; VANTOREL_DATA_DIR plays no part.
[[nodiscard]] std::expected<std::filesystem::path, ProtocolError> installed_socket_path();

// `${XDG_CACHE_HOME:-~/.cache}/Vantorel/DevSockets/<16 hex>.sock` for the checkout root;
// nothing when the home folder cannot be determined.
[[nodiscard]] std::optional<std::filesystem::path> development_socket_path(const std::filesystem::path& checkout_root);

// The checkout whose build tree holds `executable` (<root>/build*/bin/<exe>, the root holding
// this project's top-level CMakeLists.txt); nothing for an installed binary.
[[nodiscard]] std::optional<std::filesystem::path> checkout_root_of_build(const std::filesystem::path& executable);

[[nodiscard]] std::uint64_t fnv1a_64(std::string_view bytes) noexcept;

}  // namespace vantorel::protocol
