#include "vantorel/daemon/runtime/daemon_log.hpp"
#include "vantorel/daemon/server/accept_loop.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "vantorel/daemon/runtime/asio_tokens.hpp"
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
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

asio::awaitable<void> run_connection(ControlSocket socket, SharedState state, Dispatcher dispatcher,
                                     std::chrono::steady_clock::duration idle_limit,
                                     std::unique_ptr<ConnectionTable::Place> place) {
    co_await serve_connection(std::move(socket), std::move(state), dispatcher, idle_limit, place.get());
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

// One accepting task: its own listening descriptor (the bound one, or a duplicate of it) with
// its strand, retry pause and stop flag, all touched only on that strand.
struct Lane {
    Lane(asio::any_io_executor lane_strand, asio::local::stream_protocol::acceptor* lane_acceptor)
        : strand(std::move(lane_strand)), acceptor(lane_acceptor), pause(strand) {}

    asio::any_io_executor strand;
    std::optional<asio::local::stream_protocol::acceptor> duplicate;  // the lane's own, but for the first
    asio::local::stream_protocol::acceptor* acceptor;                 // null once the lane has ended
    asio::steady_timer pause;
    bool stopping = false;
};

// What the lanes and the stop watcher share. The first lane is the loop's own; it ends last.
struct LoopControl {
    std::vector<std::unique_ptr<Lane>> lanes;
    std::atomic<std::size_t> other_lanes_running{0};
    std::optional<asio::steady_timer> others_done;  // on the first lane's strand
    std::mutex fatal_mutex;
    std::optional<std::error_code> fatal;  // guarded by fatal_mutex: the first error that ended a lane

    void stop_all(const std::shared_ptr<LoopControl>& self) {
        for (const auto& lane : lanes) {
            asio::post(lane->strand, [self, lane = lane.get()] {
                lane->stopping = true;
                if (lane->acceptor != nullptr) lane->acceptor->cancel();
                lane->pause.cancel();
            });
        }
    }
};

asio::awaitable<void> stop_when_asked(SharedState state, std::shared_ptr<LoopControl> control) {
    co_await state->shutdown.wait_until_true();
    control->stop_all(control);
}

// Admits connections on one lane until it is stopped; an error that says the listening socket
// itself cannot accept ends the lane with that error.
asio::awaitable<std::expected<void, std::error_code>> accept_on(Lane& lane, const BoundSocket& bound,
                                                                const SharedState& state, Dispatcher dispatcher,
                                                                AcceptLimits limits,
                                                                std::shared_ptr<ConnectionTable> table) {
    while (!lane.stopping) {
        std::error_code error;
        ControlSocket socket = co_await lane.acceptor->async_accept(into(error));
        if (lane.stopping) break;
        if (error) {
            if (!is_momentary(error)) co_return std::unexpected(error);
            daemon_log().log("could not accept a connection: {}; retrying", error.message());
            lane.pause.expires_after(limits.retry_pause);
            std::error_code ignored;
            co_await lane.pause.async_wait(into(ignored));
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
        auto admission = table->admit();
        if (!admission.place) {
            refuse_busy(socket, admission.open);
            continue;
        }
        if (admission.made_room_after) {
            daemon_log().log("closed the connection that had waited longest for a request ({} s) to make room",
                             std::chrono::duration_cast<std::chrono::seconds>(*admission.made_room_after).count());
        }
        auto connection_strand = asio::make_strand(socket.get_executor());
        asio::co_spawn(
            connection_strand,
            run_connection(std::move(socket), state, dispatcher, limits.idle_limit, std::move(admission.place)),
            asio::detached);
    }
    co_return std::expected<void, std::error_code>{};
}

// A further lane: on a fatal error it stops every lane, and the last one out wakes the first.
asio::awaitable<void> run_other_lane(std::shared_ptr<LoopControl> control, Lane& lane, const BoundSocket& bound,
                                     SharedState state, Dispatcher dispatcher, AcceptLimits limits,
                                     std::shared_ptr<ConnectionTable> table) {
    const auto ended = co_await accept_on(lane, bound, state, dispatcher, limits, std::move(table));
    lane.acceptor = nullptr;
    lane.duplicate.reset();
    if (!ended) {
        {
            std::lock_guard<std::mutex> lock(control->fatal_mutex);
            if (!control->fatal) control->fatal = ended.error();
        }
        control->stop_all(control);
    }
    if (control->other_lanes_running.fetch_sub(1) == 1) {
        asio::post(control->lanes.front()->strand, [control] { control->others_done->cancel(); });
    }
}

}  // namespace

asio::awaitable<std::expected<void, ErrorChain>> run_accept_loop(BoundSocket& bound, SharedState state,
                                                                 Dispatcher dispatcher, AcceptLimits limits,
                                                                 std::vector<asio::any_io_executor> lane_executors) {
    // The loop's executor is a strand and the first lane's; each further lane has a strand of
    // its own over a duplicate of the listening descriptor, so accepting never waits behind one
    // task while the runtime is busy with connections.
    auto executor = co_await asio::this_coro::executor;
    auto control = std::make_shared<LoopControl>();
    control->others_done.emplace(executor, asio::steady_timer::time_point::max());
    control->lanes.push_back(std::make_unique<Lane>(executor, &bound.acceptor));
    const auto listener_io = bound.acceptor.get_executor();
    for (std::size_t i = 1; i < std::max<std::size_t>(1, limits.accepting_tasks); ++i) {
        const asio::any_io_executor io = lane_executors.empty() ? asio::any_io_executor(listener_io)
                                                                : lane_executors[(i - 1) % lane_executors.size()];
        const int duplicate = ::fcntl(bound.acceptor.native_handle(), F_DUPFD_CLOEXEC, 0);
        if (duplicate < 0) {
            daemon_log().log("accepting with {} task(s): {}", i,
                             std::error_code(errno, std::generic_category()).message());
            break;
        }
        auto lane = std::make_unique<Lane>(asio::make_strand(io), nullptr);
        std::error_code error;
        lane->duplicate.emplace(io);
        lane->duplicate->assign(asio::local::stream_protocol(), duplicate, error);
        if (error) {
            ::close(duplicate);
            daemon_log().log("accepting with {} task(s): {}", i, error.message());
            break;
        }
        lane->acceptor = &*lane->duplicate;
        control->lanes.push_back(std::move(lane));
    }
    auto table = ConnectionTable::create(limits.max_connections);

    asio::co_spawn(executor, stop_when_asked(state, control), asio::detached);
    control->other_lanes_running = control->lanes.size() - 1;
    for (std::size_t i = 1; i < control->lanes.size(); ++i) {
        Lane& lane = *control->lanes[i];
        asio::co_spawn(lane.strand, run_other_lane(control, lane, bound, state, dispatcher, limits, table),
                       asio::detached);
    }

    Lane& first = *control->lanes.front();
    auto ended = co_await accept_on(first, bound, state, dispatcher, limits, table);
    first.acceptor = nullptr;
    control->stop_all(control);
    while (control->other_lanes_running.load() > 0) {
        std::error_code ignored;
        co_await control->others_done->async_wait(into(ignored));
    }
    if (!ended) co_return std::unexpected(ErrorChain::from(ended.error()));
    std::lock_guard<std::mutex> lock(control->fatal_mutex);
    if (control->fatal) co_return std::unexpected(ErrorChain::from(*control->fatal));
    co_return std::expected<void, ErrorChain>{};
}

}  // namespace vantorel::daemon
