#include "vantorel/daemon/runtime/daemon_log.hpp"
#include "vantorel/daemon/accept_loop.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <expected>
#include <memory>
#include <optional>
#include <system_error>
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

#include "vantorel/common/mutex.hpp"
#include "vantorel/daemon/descriptor_room.hpp"
#include "vantorel/protocol/response.hpp"

namespace vantorel::daemon {
namespace {

// Descriptors accepting leaves free: the vault's files, the log, a worker's pipes and the
// sanitized build's own checks still open at the limit, where every open would fail.
constexpr std::size_t kReservedDescriptors = 16;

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
// Only listening lanes keep their descriptor in their context's reactor; the others park theirs
// outside it. A listening descriptor in every reactor would wake every runtime thread for each
// new connection, and all but one would find nothing to accept. So one lane listens while it
// keeps up, and one client after another is served by the thread that ran last, which wakes
// fastest; more listen only while connections queue up.
struct Lane {
    Lane(asio::any_io_executor lane_strand, asio::local::stream_protocol::acceptor* lane_acceptor)
        : strand(std::move(lane_strand)),
          acceptor(lane_acceptor),
          pause(strand),
          called(strand, asio::steady_timer::time_point::max()) {}
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;
    ~Lane() {
        if (parked >= 0) ::close(parked);
    }

    asio::any_io_executor strand;
    std::optional<asio::local::stream_protocol::acceptor> duplicate;  // the lane's own, but for the first
    asio::local::stream_protocol::acceptor* acceptor;                 // null once the lane has ended
    int parked = -1;  // the listening descriptor while it is out of the reactor
    asio::steady_timer pause;
    asio::steady_timer called;  // a parked lane's wait ends when it is called to listen, or stopped
    bool listening = false;
    bool stopping = false;

    void park() {
        listening = false;
        std::error_code ignored;
        parked = acceptor->release(ignored);
    }

    std::error_code unpark() {
        std::error_code error;
        if (parked < 0) return error;
        acceptor->assign(asio::local::stream_protocol(), parked, error);
        if (!error) parked = -1;
        return error;
    }
};

// What the lanes and the stop watcher share. The first lane is the loop's own; it ends last.
// Only the loop and its lanes own it. What is posted to a lane, and the stop watcher, hold it
// weakly: each runtime thread has a context of its own, and a handler still queued on one when
// the contexts are destroyed one after another would otherwise be the last owner, destroying
// timers of a context that is already gone.
struct LoopControl {
    std::vector<std::unique_ptr<Lane>> lanes;
    std::atomic<std::size_t> other_lanes_running{0};
    std::atomic<bool> short_of_descriptors{false};  // accepting waits for descriptors to be closed
    std::optional<asio::steady_timer> others_done;  // on the first lane's strand
    common::Mutex fatal_mutex;
    std::optional<std::error_code> fatal GUARDED_BY(fatal_mutex);  // the first error that ended a lane
    common::Mutex listening_mutex;
    std::size_t listening GUARDED_BY(listening_mutex) = 0;        // lanes listening or called to
    std::vector<Lane*> parked_lanes GUARDED_BY(listening_mutex);  // the last parked at the back

    void stop_all(const std::shared_ptr<LoopControl>& self) {
        for (const auto& lane : lanes) {
            asio::post(lane->strand, [weak = std::weak_ptr(self), lane = lane.get()] {
                const auto control = weak.lock();
                if (!control) return;
                lane->stopping = true;
                std::error_code ignored;
                if (lane->acceptor != nullptr) lane->acceptor->cancel(ignored);
                lane->pause.cancel();
                lane->called.cancel();
            });
        }
    }

    // Connections queue up: the lane parked last (its thread ran most recently) listens too.
    void call_another_lane(const std::shared_ptr<LoopControl>& self) {
        Lane* lane = nullptr;
        {
            common::LockGuard lock(listening_mutex);
            if (parked_lanes.empty()) return;
            lane = parked_lanes.back();
            parked_lanes.pop_back();
            ++listening;
        }
        asio::post(lane->strand, [weak = std::weak_ptr(self), lane] {
            const auto control = weak.lock();
            if (!control) return;
            lane->listening = true;
            lane->called.cancel();
        });
    }

    // Nothing waited when `lane` had served a connection: it parks, on its strand, unless it is
    // the last lane listening.
    void step_back(Lane& lane) {
        {
            common::LockGuard lock(listening_mutex);
            if (listening <= 1) return;
            --listening;
            parked_lanes.push_back(&lane);
        }
        lane.park();
    }
};

asio::awaitable<void> stop_when_asked(SharedState state, std::weak_ptr<LoopControl> weak) {
    co_await state->shutdown.wait_until_true();
    if (const auto control = weak.lock()) control->stop_all(control);
}

// Whether a connection may be accepted with the reserve still free after it. Stopping and
// resuming are each said once, whichever lane meets them.
bool room_to_accept(LoopControl& control) {
    if (descriptors_free(kReservedDescriptors + 1)) {
        if (control.short_of_descriptors.exchange(false)) daemon_log().log("resumed accepting connections");
        return true;
    }
    if (!control.short_of_descriptors.exchange(true)) {
        const auto use = descriptor_use();
        daemon_log().log(
            "stopped accepting connections with {} of its {} descriptors open, to keep {} for its own files; "
            "resuming once some are closed",
            use.open, use.limit, kReservedDescriptors);
    }
    return false;
}

// A connection already in the listening socket's queue, taken without waiting. Whatever stops
// the take (nothing queued, too few descriptors, or an error) is met again by the next accept,
// which reports it.
std::optional<ControlSocket> accept_waiting(LoopControl& control, Lane& lane) {
    if (!room_to_accept(control)) return std::nullopt;
    const int accepted = ::accept4(lane.acceptor->native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0) return std::nullopt;
    ControlSocket socket(lane.acceptor->get_executor());
    std::error_code error;
    socket.assign(asio::local::stream_protocol(), accepted, error);
    if (error) {
        ::close(accepted);
        daemon_log().log("could not accept a connection: {}", error.message());
        return std::nullopt;
    }
    return socket;
}

// Lets in or refuses one accepted connection.
void admit(ControlSocket socket, const BoundSocket& bound, const SharedState& state, Dispatcher dispatcher,
           const AcceptLimits& limits, ConnectionTable& table) {
    const auto uid = peer_uid(socket);
    if (!uid) {
        daemon_log().log("refused a connection with unreadable credentials: {}", uid.error().message());
        return;
    }
    if (*uid != bound.owner_uid) {
        daemon_log().log("refused a connection from uid {}", *uid);
        return;
    }
    auto admission = table.admit();
    if (!admission.place) {
        refuse_busy(socket, admission.open);
        return;
    }
    if (admission.made_room_after) {
        daemon_log().log("closed the connection that had waited longest for a request ({} s) to make room",
                         std::chrono::duration_cast<std::chrono::seconds>(*admission.made_room_after).count());
    }
    auto connection_strand = asio::make_strand(socket.get_executor());
    // The connection runs here until it first waits, so a reply that is ready at once leaves
    // before the lane does anything else.
    asio::co_spawn(connection_strand,
                   run_connection(std::move(socket), state, dispatcher, limits.idle_limit, std::move(admission.place)),
                   asio::detached);
}

// Admits connections on one lane while it listens, until it is stopped; an error that says the
// listening socket itself cannot accept ends the lane with that error.
asio::awaitable<std::expected<void, std::error_code>> accept_on(const std::shared_ptr<LoopControl>& control, Lane& lane,
                                                                const BoundSocket& bound, const SharedState& state,
                                                                Dispatcher dispatcher, AcceptLimits limits,
                                                                std::shared_ptr<ConnectionTable> table) {
    while (!lane.stopping) {
        if (!lane.listening) {
            std::error_code ignored;
            co_await lane.called.async_wait(into(ignored));
            continue;
        }
        if (!room_to_accept(*control)) {
            lane.pause.expires_after(limits.retry_pause);
            std::error_code ignored;
            co_await lane.pause.async_wait(into(ignored));
            continue;
        }
        std::error_code error = lane.unpark();
        ControlSocket socket(lane.acceptor->get_executor());
        if (!error) socket = co_await lane.acceptor->async_accept(into(error));
        if (lane.stopping) break;
        if (error) {
            if (!is_momentary(error)) co_return std::unexpected(error);
            daemon_log().log("could not accept a connection: {}; retrying", error.message());
            lane.pause.expires_after(limits.retry_pause);
            std::error_code ignored;
            co_await lane.pause.async_wait(into(ignored));
            continue;
        }
        admit(std::move(socket), bound, state, dispatcher, limits, *table);
        // What waits already is let in at once. A client waits for its reply before it connects
        // again, so two connections waiting together mean clients come faster than this lane
        // serves them alone: a parked lane listens too. None waiting lets this lane step back
        // while another listens.
        auto first = accept_waiting(*control, lane);
        if (!first) {
            control->step_back(lane);
            continue;
        }
        auto second = accept_waiting(*control, lane);
        if (second) control->call_another_lane(control);
        admit(std::move(*first), bound, state, dispatcher, limits, *table);
        if (second) admit(std::move(*second), bound, state, dispatcher, limits, *table);
    }
    co_return std::expected<void, std::error_code>{};
}

// A further lane: on a fatal error it stops every lane, and the last one out wakes the first.
asio::awaitable<void> run_other_lane(std::shared_ptr<LoopControl> control, Lane& lane, const BoundSocket& bound,
                                     SharedState state, Dispatcher dispatcher, AcceptLimits limits,
                                     std::shared_ptr<ConnectionTable> table) {
    const auto ended = co_await accept_on(control, lane, bound, state, dispatcher, limits, std::move(table));
    lane.acceptor = nullptr;
    lane.duplicate.reset();
    if (!ended) {
        {
            common::LockGuard lock(control->fatal_mutex);
            if (!control->fatal) control->fatal = ended.error();
        }
        control->stop_all(control);
    }
    if (control->other_lanes_running.fetch_sub(1) == 1) {
        asio::post(control->lanes.front()->strand, [weak = std::weak_ptr(control)] {
            if (const auto first = weak.lock()) first->others_done->cancel();
        });
    }
}

// A parked lane on `io` over a duplicate of the listening descriptor. Its timers make the
// reactor of a context that has none yet; out of descriptors that fails like the duplicate does,
// and the lanes made so far accept alone. Lanes are made only while twice the reserve is free,
// so that connections keep at least as many again.
std::expected<std::unique_ptr<Lane>, std::error_code> further_lane(const asio::any_io_executor& io,
                                                                   BoundSocket& bound) {
    if (!descriptors_free(2 * kReservedDescriptors)) {
        return std::unexpected(std::make_error_code(std::errc::too_many_files_open));
    }
    const int duplicate = ::fcntl(bound.acceptor.native_handle(), F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    try {
        auto lane = std::make_unique<Lane>(asio::make_strand(io), nullptr);
        lane->duplicate.emplace(io);
        lane->acceptor = &*lane->duplicate;
        lane->parked = duplicate;
        return lane;
    } catch (const std::system_error& error) {
        ::close(duplicate);
        return std::unexpected(error.code());
    }
}

}  // namespace

asio::awaitable<std::expected<void, ErrorChain>> run_accept_loop(BoundSocket& bound, SharedState state,
                                                                 Dispatcher dispatcher, AcceptLimits limits,
                                                                 std::vector<asio::any_io_executor> lane_executors) {
    // The loop's executor is a strand and the first lane's; each further lane has a strand of
    // its own over a duplicate of the listening descriptor, so accepting never waits behind one
    // task while the runtime is busy with connections. The first lane listens first.
    auto executor = co_await asio::this_coro::executor;
    auto control = std::make_shared<LoopControl>();
    control->others_done.emplace(executor, asio::steady_timer::time_point::max());
    control->lanes.push_back(std::make_unique<Lane>(executor, &bound.acceptor));
    control->lanes.front()->listening = true;
    {
        // Not shared yet; taken so that every access to the counts is under their lock.
        common::LockGuard lock(control->listening_mutex);
        control->listening = 1;
    }
    const auto listener_io = bound.acceptor.get_executor();
    for (std::size_t i = 1; i < std::max<std::size_t>(1, limits.accepting_tasks); ++i) {
        const asio::any_io_executor io = lane_executors.empty() ? asio::any_io_executor(listener_io)
                                                                : lane_executors[(i - 1) % lane_executors.size()];
        auto lane = further_lane(io, bound);
        if (!lane) {
            daemon_log().log("accepting with {} task(s): {}", i, lane.error().message());
            break;
        }
        {
            common::LockGuard lock(control->listening_mutex);
            control->parked_lanes.push_back(lane->get());
        }
        control->lanes.push_back(std::move(*lane));
    }
    auto table = ConnectionTable::create(limits.max_connections);

    asio::co_spawn(executor, stop_when_asked(state, std::weak_ptr(control)), asio::detached);
    control->other_lanes_running = control->lanes.size() - 1;
    for (std::size_t i = 1; i < control->lanes.size(); ++i) {
        Lane& lane = *control->lanes[i];
        asio::co_spawn(lane.strand, run_other_lane(control, lane, bound, state, dispatcher, limits, table),
                       asio::detached);
    }

    Lane& first = *control->lanes.front();
    auto ended = co_await accept_on(control, first, bound, state, dispatcher, limits, table);
    // The bound socket goes back to its owner as it came, for shutdown to close.
    (void)first.unpark();
    first.acceptor = nullptr;
    control->stop_all(control);
    while (control->other_lanes_running.load() > 0) {
        std::error_code ignored;
        co_await control->others_done->async_wait(into(ignored));
    }
    if (!ended) co_return std::unexpected(ErrorChain::from(ended.error()));
    common::LockGuard lock(control->fatal_mutex);
    if (control->fatal) co_return std::unexpected(ErrorChain::from(*control->fatal));
    co_return std::expected<void, ErrorChain>{};
}

}  // namespace vantorel::daemon
