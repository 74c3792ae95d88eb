#include "vantorel/daemon/accept_loop.hpp"
#include "vantorel/daemon/daemon_log.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>

#include <sys/socket.h>

#include "asio_tokens.hpp"
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "vantorel/protocol/response.hpp"

namespace vantorel::daemon {
namespace {

// An accept failure that says nothing about the listening socket itself.
bool is_momentary(const std::error_code& error) {
    switch (error.value()) {
        case EBADF:
        case EINVAL:
        case ENOTSOCK:
        case EOPNOTSUPP:
        case EFAULT:
            return false;
        default:
            return true;
    }
}

struct ConnectionSlot {
    std::shared_ptr<std::atomic<std::size_t>> open;
    explicit ConnectionSlot(std::shared_ptr<std::atomic<std::size_t>> counter) : open(std::move(counter)) { ++*open; }
    ConnectionSlot(ConnectionSlot&& other) noexcept : open(std::move(other.open)) {}
    ConnectionSlot(const ConnectionSlot&) = delete;
    ~ConnectionSlot() {
        if (open) --*open;
    }
};

asio::awaitable<void> run_connection(ControlSocket socket, SharedState state, Dispatcher dispatcher,
                                     ConnectionSlot slot) {
    co_await serve_connection(std::move(socket), std::move(state), dispatcher);
    (void)slot;
}

// The refusal is sent without waiting: a client that does not read it loses nothing.
void refuse_busy(ControlSocket& socket, std::size_t open) {
    daemon_log().log("refused a connection: {} connections are open", open);
    const std::string line =
        protocol::Response::failure("the daemon is serving too many connections; try again").to_line();
    (void)::send(socket.native_handle(), line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

std::expected<uid_t, std::error_code> peer_uid(ControlSocket& socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    return credentials.uid;
}

// What the loop and its stop watcher share; touched only on the loop's strand.
struct LoopControl {
    asio::local::stream_protocol::acceptor* acceptor;
    asio::steady_timer pause;
    bool stopping = false;
};

asio::awaitable<void> stop_when_asked(SharedState state, std::shared_ptr<LoopControl> control,
                                      asio::any_io_executor strand) {
    co_await state->shutdown.wait_until_true();
    asio::post(strand, [control] {
        control->stopping = true;
        if (control->acceptor != nullptr) control->acceptor->cancel();
        control->pause.cancel();
    });
}

}  // namespace

asio::awaitable<std::expected<void, ErrorChain>> run_accept_loop(BoundSocket& bound, SharedState state,
                                                                 Dispatcher dispatcher, AcceptLimits limits) {
    // The loop's executor is a strand: the acceptor, the pause timer and `stopping` are only
    // touched from it, by the loop and by the stop watcher below.
    auto executor = co_await asio::this_coro::executor;
    auto control = std::make_shared<LoopControl>(LoopControl{&bound.acceptor, asio::steady_timer(executor)});
    auto open = std::make_shared<std::atomic<std::size_t>>(0);

    asio::co_spawn(executor, stop_when_asked(state, control, executor), asio::detached);
    auto& acceptor = bound.acceptor;
    auto& pause = control->pause;
    const bool& stopping = control->stopping;
    struct Detach {
        LoopControl& control;
        ~Detach() { control.acceptor = nullptr; }
    } detach{*control};

    while (!stopping) {
        std::error_code error;
        ControlSocket socket = co_await acceptor.async_accept(into(error));
        if (stopping) break;
        if (error) {
            if (!is_momentary(error)) co_return std::unexpected(ErrorChain::from(error));
            daemon_log().log("could not accept a connection: {}; retrying", error.message());
            pause.expires_after(limits.retry_pause);
            std::error_code ignored;
            co_await pause.async_wait(into(ignored));
            continue;
        }
        const auto uid = peer_uid(socket);
        if (!uid) {
            daemon_log().log("refused a connection with unreadable credentials: {}", uid.error().message());
            continue;
        }
        if (*uid != bound.owner_uid) {
            daemon_log().log("refused a connection from uid {}", *uid);
            continue;
        }
        if (const std::size_t now_open = open->load(); now_open >= limits.max_connections) {
            refuse_busy(socket, now_open);
            continue;
        }
        auto connection_executor = socket.get_executor();
        ConnectionSlot slot(open);
        asio::co_spawn(connection_executor, run_connection(std::move(socket), state, dispatcher, std::move(slot)),
                       asio::detached);
    }
    co_return std::expected<void, ErrorChain>{};
}

}  // namespace vantorel::daemon
