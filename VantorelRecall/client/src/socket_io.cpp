#include "socket_io.hpp"

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstring>

#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "vantorel/common/write_all.hpp"

namespace vantorel::recall_client::detail {

DaemonClientError system_failure(std::string_view what, int error_number, DaemonClientError::Step step) {
    return DaemonClientError::connection(fmt::format("{}: {}", what, std::strerror(error_number)), step);
}

namespace {

DaemonClientError connect_failure(int error_number) {
    return system_failure("connect", error_number, DaemonClientError::Step::connecting);
}

}  // namespace

ClientResult<int> open_socket() {
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return std::unexpected(system_failure("open socket", errno));
    return descriptor;
}

ClientResult<void> connect_to_daemon(int descriptor, const std::string& path) {
    // An empty path, or one with a zero byte in it, would name a socket in the abstract
    // namespace, which no file system permission guards.
    if (path.empty()) return std::unexpected(connect_failure(ENOENT));
    if (path.find('\0') != std::string::npos) return std::unexpected(connect_failure(EINVAL));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() + 1 > sizeof(address.sun_path)) {
        return std::unexpected(DaemonClientError::connection("socket path is too long"));
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const auto address_length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    int connected;
    do {
        connected = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), address_length);
    } while (connected != 0 && errno == EINTR);
    if (connected != 0) return std::unexpected(connect_failure(errno));

    // A path in a folder other users can write to could be answered by anyone; the request
    // (which may carry the API key) goes only to a daemon run by this user.
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
        return std::unexpected(system_failure("peer credentials", errno));
    }
    if (peer.uid != ::geteuid()) {
        return std::unexpected(
            DaemonClientError::connection(fmt::format("socket is served by another user (uid {})", peer.uid)));
    }
    return {};
}

ClientResult<void> apply_send_timeout(int descriptor, double seconds) {
    if (!(seconds > 0)) return {};
    double whole = 0;
    const double fraction = std::modf(seconds, &whole);
    timeval timeout{};
    timeout.tv_sec = static_cast<time_t>(whole);
    timeout.tv_usec = static_cast<suseconds_t>(fraction * 1'000'000);
    if (::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout)) != 0) {
        return std::unexpected(system_failure("set send timeout", errno));
    }
    return {};
}

ClientResult<void> write_all(int descriptor, std::string_view payload) {
    if (const int error = common::send_all(descriptor, payload); error != 0) {
        return std::unexpected(system_failure("write", error));
    }
    return {};
}

}  // namespace vantorel::recall_client::detail
