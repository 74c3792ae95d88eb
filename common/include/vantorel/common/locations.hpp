// Where things live, computed from one Environment by one set of rules: the user's home, the XDG
// folders, and this system's folders inside them. Every program builds one in main and hands it
// down; what a program may move by a variable of its own (VANTOREL_DATA_DIR, VANTOREL_SOCKET, a
// development checkout) is decided where that program decides it, over these.
// Threading: an immutable value; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/common/environment.hpp"

namespace vantorel::common {

struct Locations {
    // HOME when it is an absolute path, else the password database's home when absolute.
    std::optional<std::filesystem::path> home;
    // Each XDG variable when it holds an absolute path, else its fallback in the home folder
    // (.local/share, .config, .local/state, .cache); nothing without either.
    std::optional<std::filesystem::path> data_home;
    std::optional<std::filesystem::path> config_home;
    std::optional<std::filesystem::path> state_home;
    std::optional<std::filesystem::path> cache_home;
    // XDG_RUNTIME_DIR when it holds an absolute path: the user's private folder for the session.
    std::optional<std::filesystem::path> runtime_folder;
    // XDG_DATA_DIRS, its absolute entries in order, else /usr/local/share and /usr/share.
    std::vector<std::filesystem::path> system_data_folders;

    [[nodiscard]] static Locations of(const Environment& environment);

    // Where desktop entries and icons are looked up: data_home, when there is one, then the
    // system's data folders.
    [[nodiscard]] std::vector<std::filesystem::path> data_search_folders() const;
    // data_home/Vantorel: an installed application's data folder, its socket and its models.
    [[nodiscard]] std::optional<std::filesystem::path> data_folder() const;
    // data_folder()/vantorel.sock
    [[nodiscard]] std::optional<std::filesystem::path> installed_socket() const;
    // config_home/Vantorel
    [[nodiscard]] std::optional<std::filesystem::path> config_folder() const;
    // state_home/Vantorel: an installed application's log folder.
    [[nodiscard]] std::optional<std::filesystem::path> log_folder() const;
    // cache_home/Vantorel/DevSockets: the sockets of development builds, one per checkout.
    [[nodiscard]] std::optional<std::filesystem::path> development_socket_folder() const;
    // The socket, in development_socket_folder(), of the checkout at `checkout_root`, the same
    // however the checkout is reached: the root's absolute path with its links resolved as far as
    // it exists and normalised beyond, without a trailing separator, is named byte for byte by
    // development_socket_name. Nothing without a cache folder. The daemon of a build tree and the
    // application of a checkout both take it, and the application records it for the command-line
    // client, so the rule stays as it is.
    [[nodiscard]] std::optional<std::filesystem::path> development_socket(
        const std::filesystem::path& checkout_root) const;
};

// The socket file's name for a checkout whose root path reads as `checkout_root`: 16 lower-case hex
// digits of the text's FNV-1a 64-bit hash, then ".sock".
[[nodiscard]] std::string development_socket_name(std::string_view checkout_root);

}  // namespace vantorel::common
