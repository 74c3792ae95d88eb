#include "vantorel/daemon/control_socket.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include "vantorel/common/owned_fd.hpp"
#include "vantorel/common/private_dir.hpp"

namespace vantorel::daemon {
namespace {

std::error_code last_error() {
    return {errno, std::generic_category()};
}

std::expected<sockaddr_un, std::error_code> socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.empty() || text.size() >= sizeof(address.sun_path) || text.find('\0') != std::string::npos) {
        return std::unexpected(std::make_error_code(std::errc::filename_too_long));
    }
    std::memcpy(address.sun_path, text.data(), text.size());
    return address;
}

// A blocking connect that sends nothing: success means a daemon is serving the socket.
bool someone_listens_on(const std::filesystem::path& path) {
    const auto address = socket_address(path);
    if (!address) return false;
    common::OwnedFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (probe.get() < 0) return false;
    int rc;
    do {
        rc = ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un));
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// Creates what is missing of `dir`, owner-only whatever the file-creation mask.
std::expected<void, ErrorChain> create_socket_directory(const std::filesystem::path& dir) {
    if (auto made = common::create_private_directories(dir); !made) {
        return std::unexpected(ErrorChain::from(made.error().text()).context("create daemon socket directory"));
    }
    return {};
}

// The socket directory must be the user's own: the daemon serves only the directory owner's uid.
// A directory shared with others (sticky or writable by everyone, such as /tmp) is refused. One
// that existed before is used as it is, never chmod-ed: the socket itself is 0600 and peers of
// other users are turned away, while changing the mode of a directory the user chose (their home,
// or `/` through `/.`) would break what else lives there.
std::expected<void, ErrorChain> guard_directory(const std::filesystem::path& dir, uid_t& owner) {
    if (auto created = create_socket_directory(dir); !created) return created;
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0) {
        return std::unexpected(with_context("inspect daemon socket directory", last_error()));
    }
    if (!S_ISDIR(info.st_mode)) {
        return std::unexpected(ErrorChain::from(
            fmt::format("daemon socket directory {} is not a directory; refusing to use it", dir.string())));
    }
    if (info.st_uid != ::geteuid()) {
        return std::unexpected(ErrorChain::from(
            fmt::format("daemon socket directory {} is owned by uid {}, not by this user; refusing to use it",
                        dir.string(), info.st_uid)));
    }
    if ((info.st_mode & (S_ISVTX | S_IWOTH)) != 0) {
        return std::unexpected(ErrorChain::from(
            fmt::format("daemon socket directory {} is shared with other users (mode {:04o}); refusing to use it",
                        dir.string(), info.st_mode & 07777)));
    }
    owner = info.st_uid;
    return {};
}

// The status of the socket already at the path, or nothing when nothing is there; anything but
// a socket is refused.
std::expected<std::optional<struct stat>, ErrorChain> existing_socket(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return std::nullopt;
        return std::unexpected(with_context("inspect daemon socket path", last_error()));
    }
    if (!S_ISSOCK(info.st_mode)) {
        return std::unexpected(
            ErrorChain::from(fmt::format("{} exists and is not a socket; refusing to replace it", path.string())));
    }
    return info;
}

// Checks made before anything is created or changed: the last component names a file, and what
// already stands at the path is no file or directory the daemon would have to replace.
std::expected<void, ErrorChain> check_socket_path(const std::filesystem::path& path) {
    const std::filesystem::path name = path.filename();
    if (name == "." || name == "..") {
        return std::unexpected(ErrorChain::from(
            fmt::format("daemon socket path {} does not name a file; refusing to use it", path.string())));
    }
    if (auto existing = existing_socket(path); !existing) return std::unexpected(std::move(existing.error()));
    return {};
}

std::expected<void, ErrorChain> clear_stale_path(const std::filesystem::path& path, uid_t owner) {
    auto existing = existing_socket(path);
    if (!existing) return std::unexpected(std::move(existing.error()));
    if (!*existing) return {};
    if (const uid_t found = (*existing)->st_uid; found != owner) {
        return std::unexpected(
            ErrorChain::from(fmt::format("{} is owned by uid {}; refusing to replace it", path.string(), found)));
    }
    if (someone_listens_on(path)) {
        return std::unexpected(
            ErrorChain::from(fmt::format("another vantoreld is already listening on {}", path.string())));
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return std::unexpected(with_context("remove stale daemon socket", last_error()));
    }
    return {};
}

}  // namespace

std::expected<BoundSocket, ErrorChain> bind_control_socket(asio::io_context& io, const std::filesystem::path& path) {
    if (!path.has_filename() || !path.has_parent_path() || path.parent_path().empty()) {
        return std::unexpected(ErrorChain::from("daemon socket path has no parent directory"));
    }
    if (auto checked = check_socket_path(path); !checked) return std::unexpected(checked.error());
    uid_t owner = 0;
    if (auto guarded = guard_directory(path.parent_path(), owner); !guarded) return std::unexpected(guarded.error());
    if (auto cleared = clear_stale_path(path, owner); !cleared) return std::unexpected(cleared.error());

    const auto address = socket_address(path);
    if (!address) return std::unexpected(with_context("bind daemon socket", address.error()));
    common::OwnedFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.get() < 0) return std::unexpected(with_context("bind daemon socket", last_error()));
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un)) != 0 ||
        ::listen(listener.get(), SOMAXCONN) != 0) {
        return std::unexpected(with_context("bind daemon socket", last_error()));
    }
    struct stat bound {};
    if (::chmod(path.c_str(), 0600) != 0 || ::lstat(path.c_str(), &bound) != 0) {
        return std::unexpected(with_context("restrict daemon socket", last_error()));
    }

    asio::local::stream_protocol::acceptor acceptor(io);
    std::error_code error;
    acceptor.assign(asio::local::stream_protocol(), listener.get(), error);
    if (error) return std::unexpected(with_context("bind daemon socket", error));
    (void)listener.release();
    return BoundSocket{std::move(acceptor), path, owner, bound.st_dev, bound.st_ino};
}

void remove_bound_socket_file(const BoundSocket& bound) noexcept {
    struct stat info {};
    if (::lstat(bound.path.c_str(), &info) != 0) return;
    if (!S_ISSOCK(info.st_mode) || info.st_dev != bound.device || info.st_ino != bound.inode) return;
    ::unlink(bound.path.c_str());
}

}  // namespace vantorel::daemon
