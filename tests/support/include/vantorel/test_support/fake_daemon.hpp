// An in-test stand-in for vantoreld: a Unix socket in a private directory whose connections
// are served one after another by a handler that gets the request line and the connection.
// It speaks the real wire: what the handler writes is what the client reads.
#pragma once

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "vantorel/common/write_all.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::recall_client::testing {

// A client that hung up is no failure of the fake's: what it did not take is dropped.
inline void write_bytes(int fd, std::string_view bytes) {
    (void)common::send_all(fd, bytes);
}

// Blocks until the client closes its side (or shuts the connection down).
inline void wait_for_hangup(int fd) {
    char byte;
    while (::read(fd, &byte, 1) > 0) {}
}

inline std::string success_line(const nlohmann::json& data) {
    return nlohmann::json{{"protocol_version", 12}, {"ok", true}, {"data", data}}.dump() + "\n";
}

class FakeDaemon {
public:
    using Handler = std::function<void(int fd, const std::string& request_line)>;

    explicit FakeDaemon(Handler handler) : FakeDaemon(std::move(handler), std::string()) {}
    // Serves on `socket_path` (in a directory the caller keeps to itself) instead of a directory
    // of its own, and removes the socket when it goes, so that the next one can serve there.
    FakeDaemon(Handler handler, std::string socket_path)
        : path_(socket_path.empty() ? (dir_.path() / "daemon.sock").string() : std::move(socket_path)),
          handler_(std::move(handler)) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_, 16) != 0) {
            throw std::runtime_error(std::string("fake daemon: ") + std::strerror(errno));
        }
        thread_ = std::thread([this] { serve(); });
    }
    FakeDaemon(const FakeDaemon&) = delete;
    FakeDaemon& operator=(const FakeDaemon&) = delete;
    ~FakeDaemon() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
        ::unlink(path_.c_str());
    }

    [[nodiscard]] const std::string& path() const { return path_; }

    // The request lines received so far, without their line feeds.
    [[nodiscard]] std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Waits until `count` connections have been served to the end.
    void wait_until_served(std::size_t count) {
        std::unique_lock lock(mutex_);
        served_changed_.wait(lock, [&] { return served_ >= count; });
    }

private:
    void serve() {
        for (;;) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR) continue;
                return;
            }
            std::string line;
            char byte;
            while (::read(fd, &byte, 1) == 1 && byte != '\n') line += byte;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(line);
            }
            handler_(fd, line);
            ::close(fd);
            {
                std::lock_guard lock(mutex_);
                ++served_;
            }
            served_changed_.notify_all();
        }
    }

    test_support::TempDir dir_;
    std::string path_;
    Handler handler_;
    int listener_ = -1;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable served_changed_;
    std::vector<std::string> requests_;
    std::size_t served_ = 0;
};

}  // namespace vantorel::recall_client::testing
