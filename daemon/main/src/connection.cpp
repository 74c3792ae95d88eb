#include "vantorel/daemon/runtime/daemon_log.hpp"
#include "vantorel/common/clock.hpp"
#include "vantorel/daemon/connection.hpp"

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <poll.h>

#include "vantorel/daemon/runtime/asio_tokens.hpp"
#include <asio/buffer.hpp>
#include <asio/post.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/read.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "vantorel/common/secure_buffer.hpp"
#include "vantorel/daemon/assistant/ask.hpp"
#include "vantorel/daemon/assistant/chat_stream.hpp"
#include "vantorel/daemon/recall/raw_reads.hpp"
#include "vantorel/daemon/recall/recall_requests.hpp"
#include "vantorel/daemon/recall/timeline_reply.hpp"
#include "vantorel/protocol/request_decoder.hpp"
#include "vantorel/protocol/request_framing.hpp"

namespace vantorel::daemon {
namespace {

using protocol::FramedLine;
using protocol::Request;
using protocol::Response;

// A line this long leaves the pages of its decoded values with the allocator, which keeps them.
constexpr std::size_t kTrimAfterLineBytes = 1024 * 1024;

std::string idle_text(std::chrono::steady_clock::duration limit) {
    return fmt::format("closed: no complete request line within {} s",
                       std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}

std::string too_long_text() {
    return fmt::format("request line is longer than {} bytes", protocol::kMaxRequestLineBytes);
}

std::string over_budget_text() {
    return fmt::format(
        "request line refused: long requests on other connections already hold the {} MiB "
        "the daemon reads at once; send it again later",
        kRequestLineBudgetBytes / (1024 * 1024));
}

// Reads until the framer has a line, the peer ends its input, or the read fails. Nothing
// means the input ended with no bytes pending.
// A line must be complete within the idle limit of the call that waits for it, so that a client
// that never finishes one cannot hold a connection slot for good. The limit is watched by one
// timer wait that is renewed only when it fires early, so a request costs no timer operation;
// the watch and the reads share the connection's strand.
// With a place in the connection table, the wait for a line is what the table sees as idle, and
// the table may end that wait to make room for a new connection: the reader then reports the
// end of input, so the connection closes quietly.
class LineReader {
public:
    LineReader(ControlSocket& socket, const asio::any_io_executor& strand,
               std::chrono::steady_clock::duration idle_limit, ConnectionTable::Place* place,
               protocol::RequestLineBudget& budget)
        : socket_(socket),
          watch_(std::make_shared<IdleWatch>(strand, socket)),
          idle_limit_(idle_limit),
          place_(place),
          buffer_(kReadBufferBytes),
          framer_(protocol::kMaxRequestLineBytes, &budget) {
        if (place_ == nullptr) return;
        place_->set_closer([watch = std::weak_ptr<IdleWatch>(watch_), strand] {
            asio::post(strand, [watch] {
                if (auto alive = watch.lock()) alive->close_to_make_room();
            });
        });
    }
    LineReader(const LineReader&) = delete;
    ~LineReader() {
        if (place_ != nullptr) place_->set_closer({});
        watch_->socket = nullptr;
        watch_->timer.cancel();
    }

    asio::awaitable<std::expected<std::optional<FramedLine>, ErrorChain>> next() {
        if (place_ != nullptr && !place_->waiting()) co_return std::nullopt;
        watch_->start(idle_limit_, watch_);
        auto line = co_await read_line();
        watch_->waiting = false;
        if (watch_->made_room) co_return std::nullopt;
        if (line && *line && place_ != nullptr && !place_->start_request()) co_return std::nullopt;
        co_return line;
    }

    // Whether the client has sent more than the lines read so far, or ended its input.
    [[nodiscard]] bool has_pending_input() const noexcept { return framer_.has_pending() || input_ended_; }

private:
    // The deadline of the line being waited for; touched only on the connection's strand.
    struct IdleWatch {
        IdleWatch(const asio::any_io_executor& strand, ControlSocket& watched) : timer(strand), socket(&watched) {}

        void start(std::chrono::steady_clock::duration limit, const std::shared_ptr<IdleWatch>& self) {
            deadline = common::steady_now() + limit;
            waiting = true;
            if (!armed) arm(self);
        }

        static void arm(const std::shared_ptr<IdleWatch>& self) {
            self->armed = true;
            self->timer.expires_at(self->deadline);
            self->timer.async_wait([self](std::error_code error) {
                self->armed = false;
                if (error || self->socket == nullptr || !self->waiting) return;
                if (common::steady_now() < self->deadline) return arm(self);
                self->expired = true;
                std::error_code ignored;
                self->socket->cancel(ignored);
            });
        }

        // Ends the reads for good; what they return no longer counts.
        void close_to_make_room() {
            if (socket == nullptr) return;
            made_room = true;
            std::error_code ignored;
            socket->shutdown(asio::socket_base::shutdown_both, ignored);
            socket->cancel(ignored);
        }

        asio::steady_timer timer;
        ControlSocket* socket;  // null once the reader is gone
        std::chrono::steady_clock::time_point deadline{};
        bool waiting = false;
        bool armed = false;
        bool expired = false;
        bool made_room = false;
    };

    asio::awaitable<std::expected<std::optional<FramedLine>, ErrorChain>> read_line() {
        for (;;) {
            if (auto line = framer_.next_line()) co_return std::move(line);
            if (input_ended_) co_return framer_.finish();
            // A client sends its request right after it connects, so a line is mostly there
            // already; only when nothing is waiting does the read go through the runtime.
            std::error_code error;
            std::size_t count = socket_.read_some(asio::buffer(buffer_.data(), buffer_.size()), error);
            if (error == asio::error::would_block) {
                std::tie(error, count) =
                    co_await socket_.async_read_some(asio::buffer(buffer_.data(), buffer_.size()), as_result);
            }
            if (watch_->made_room) co_return std::nullopt;
            if (watch_->expired) co_return std::unexpected(ErrorChain::from(idle_text(idle_limit_)));
            if (error == asio::error::eof) {
                input_ended_ = true;
            } else if (error) {
                co_return std::unexpected(ErrorChain::from(error));
            }
            framer_.append(std::string_view(reinterpret_cast<const char*>(buffer_.data()), count));
            // The bytes may carry a secret (an API key in update_settings); the framer has its copy.
            wipe_read_bytes(count);
        }
    }

    void wipe_read_bytes(std::size_t count) noexcept {
        for (std::size_t i = 0; i < count; ++i) static_cast<volatile std::uint8_t&>(buffer_[i]) = 0;
    }

    ControlSocket& socket_;
    std::shared_ptr<IdleWatch> watch_;
    std::chrono::steady_clock::duration idle_limit_;
    ConnectionTable::Place* place_;
    common::SecureBuffer buffer_;
    protocol::RequestLineFramer framer_;
    bool input_ended_ = false;
};

// Runs `work` to its end, then ends the watch beside it, which looks at `is_over` and waits on `over`.
template <class Result>
asio::awaitable<Result> then_end_watch(asio::awaitable<Result> work, bool& is_over, asio::steady_timer& over) {
    Result result = co_await std::move(work);
    is_over = true;
    // An expiry, not a cancel: the watch may not be waiting yet when short work ends.
    over.expires_at(asio::steady_timer::time_point::min());
    co_return result;
}

// Whether the peer has closed its end, so that no reply can reach it. A peer that has only
// ended its input (a half-close) still reads the reply.
bool peer_hung_up(ControlSocket& socket) {
    pollfd watched{.fd = socket.native_handle(), .events = 0, .revents = 0};
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & (POLLHUP | POLLERR)) != 0;
}

// Raises `client_gone` once the peer hangs up, until the work it watches is over. A hang-up
// wakes the wait for a socket error; the look each second catches one that came before it.
asio::awaitable<void> watch_for_hang_up(ControlSocket& socket, const harness::CancelToken& client_gone,
                                        const bool& is_over, asio::steady_timer& over) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer look(co_await asio::this_coro::executor);
    while (!is_over) {
        if (peer_hung_up(socket)) {
            client_gone.cancel();
            co_return;
        }
        look.expires_after(std::chrono::seconds(1));
        (void)co_await (socket.async_wait(asio::socket_base::wait_error, as_result) || look.async_wait(as_result) ||
                        over.async_wait(as_result));
    }
}

// An ask whose client hangs up before the answer stops its turn, which frees the language
// model for the next request; nothing is written and the connection ends.
asio::awaitable<Written> serve_ask(ControlSocket& socket, AppState& state, Request::Ask request) {
    using namespace asio::experimental::awaitable_operators;
    const harness::CancelToken client_gone;
    bool is_over = false;
    asio::steady_timer over(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    auto answer = ask::ask(assistant_state(state.shared_from_this()), std::move(request), client_gone);
    const Response response = co_await (then_end_watch(std::move(answer), is_over, over) &&
                                        watch_for_hang_up(socket, client_gone, is_over, over));
    if (client_gone.is_cancelled())
        co_return std::unexpected(ErrorChain::from("closed: the client hung up during an ask"));
    co_return co_await write_json_response(socket, response);
}

// The read side of a connection while a chat turn runs. Input is only looked at, never read:
// whatever arrives during the turn (a line, the end of input) marks the connection for closing
// after it, and what arrives once the turn is over is the next request. A client that hangs up
// stops its turn as chat_abort would: nobody is left to read it, and a stalled endpoint would
// otherwise keep the language model from every other turn until its time-out; what the turn had
// is stored, "aborted".
struct TurnWatch {
    LineReader& reader;
    ControlSocket& socket;
    bool input_seen = false;
    bool turn_over = false;
};

asio::awaitable<void> watch_for_input(TurnWatch& watch) {
    if (!watch.reader.has_pending_input()) {
        auto [error] = co_await watch.socket.async_wait(asio::socket_base::wait_read, as_result);
        if (error || watch.turn_over) co_return;
    }
    watch.input_seen = true;
}

asio::awaitable<void> watch_until_over(TurnWatch& watch, asio::steady_timer& turn_over) {
    using namespace asio::experimental::awaitable_operators;
    (void)co_await (watch_for_input(watch) || turn_over.async_wait(as_result));
}

// Runs the turn to its end while the read side is watched, a hang-up raising `stop`; reports
// whether anything arrived.
asio::awaitable<std::pair<Written, bool>> run_watching_for_input(asio::awaitable<Written> turn, TurnWatch& watch,
                                                                 const harness::CancelToken& stop) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer turn_over(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    Written result =
        co_await (then_end_watch(std::move(turn), watch.turn_over, turn_over) && watch_until_over(watch, turn_over) &&
                  watch_for_hang_up(watch.socket, stop, watch.turn_over, turn_over));
    co_return std::pair{std::move(result), watch.input_seen};
}

// A chat_stream request: the turn writes its own event lines. Returns whether the connection
// may read another request afterwards.
asio::awaitable<std::expected<bool, ErrorChain>> serve_chat_stream(ControlSocket& socket, LineReader& reader,
                                                                   const SharedState& state,
                                                                   Request::ChatStream request) {
    const harness::CancelToken token;
    TurnWatch watch{reader, socket};
    auto turn = handle_chat_stream(assistant_state(state), std::move(request.conversation_id),
                                   std::move(request.message), socket, token);
    auto [written, input_seen] = co_await run_watching_for_input(std::move(turn), watch, token);
    if (!written) co_return std::unexpected(std::move(written.error()));
    co_return !input_seen;
}

// What one request leaves: whether the connection may read another, or the error that ends it.
using Served = std::expected<bool, ErrorChain>;

asio::awaitable<Served> read_on_after(asio::awaitable<Written> reply) {
    Written written = co_await std::move(reply);
    if (!written) co_return std::unexpected(std::move(written.error()));
    co_return true;
}

asio::awaitable<Written> answer_call(ControlSocket& socket, SharedState state, Dispatcher dispatcher, Call call) {
    const Response response = co_await dispatcher(std::move(state), std::move(call));
    co_return co_await write_json_response(socket, response);
}

// One request's exchange on the connection; each is awaited before the next line is read.
struct Exchange {
    ControlSocket& socket;
    LineReader& reader;
    const SharedState& state;
    Dispatcher dispatcher;
};

template <class Body>
asio::awaitable<Served> serve(Exchange& exchange, Body body) {
    ControlSocket& socket = exchange.socket;
    if constexpr (is_raw_read<Body>) {
        return read_on_after(write_raw_read(socket, recall_state(exchange.state), std::move(body)));
    } else if constexpr (is_one_of<Body, Request::TimelineList, Request::TimelineSince>) {
        return read_on_after(write_timeline_response(socket, exchange.state->vault, timeline_query(std::move(body))));
    } else if constexpr (std::is_same_v<Body, Request::Search>) {
        return read_on_after(write_search_response(socket, exchange.state->vault, std::move(body)));
    } else if constexpr (std::is_same_v<Body, Request::Ask>) {
        return read_on_after(serve_ask(socket, *exchange.state, std::move(body)));
    } else if constexpr (std::is_same_v<Body, Request::ChatStream>) {
        return serve_chat_stream(socket, exchange.reader, exchange.state, std::move(body));
    } else {
        static_assert(is_call<Body>, "a streamed request needs its place on the connection");
        return read_on_after(answer_call(socket, exchange.state, exchange.dispatcher, Call{std::move(body)}));
    }
}

}  // namespace

asio::awaitable<Written> handle(ControlSocket socket, SharedState state, Dispatcher dispatcher,
                                std::chrono::steady_clock::duration idle_limit, ConnectionTable::Place* place) {
    bool after_large_line = false;
    bool saw_large_line = false;
    // Declared before the reader, so that a connection that ends after a large line trims once
    // its buffers are gone too.
    struct TrimOnExit {
        const bool& saw_large_line;
        AppState& state;
        ~TrimOnExit() {
            if (saw_large_line) state.connections.trim.request(state.blocking);
        }
    } trim_on_exit{saw_large_line, *state};
    // Reads and writes try the socket at once and wait only when it is not ready.
    std::error_code mode_error;
    socket.non_blocking(true, mode_error);
    if (mode_error) co_return std::unexpected(ErrorChain::from(mode_error));
    LineReader reader(socket, co_await asio::this_coro::executor, idle_limit, place, state->connections.line_budget);
    for (;;) {
        // Here the previous line, its decoded values and its reply are all gone.
        if (after_large_line) state->connections.trim.request(state->blocking);
        after_large_line = false;
        auto next = co_await reader.next();
        if (!next) co_return std::unexpected(std::move(next.error()));
        if (!*next) co_return Written{};
        FramedLine& line = **next;
        if (line.kind == FramedLine::Kind::InvalidUtf8) {
            co_return std::unexpected(ErrorChain::from("stream did not contain valid UTF-8"));
        }
        if (line.kind == FramedLine::Kind::TooLong || line.kind == FramedLine::Kind::OverBudget) {
            // The rest of the line is never read, so the connection cannot be resynchronised.
            const std::string text = line.kind == FramedLine::Kind::TooLong ? too_long_text() : over_budget_text();
            (void)co_await write_json_response(socket, Response::failure(text));
            co_return std::unexpected(ErrorChain::from(text));
        }
        after_large_line = line.text.size() >= kTrimAfterLineBytes;
        auto request = protocol::decode_request_line(line.text.view());
        // The line's share of the budget is kept until it is answered, for its decoded values.
        line.text.clear();
        // So does a timeline listing, with the pages it encoded.
        after_large_line =
            after_large_line || (request && (std::holds_alternative<Request::TimelineList>(request->body) ||
                                             std::holds_alternative<Request::TimelineSince>(request->body)));
        saw_large_line = saw_large_line || after_large_line;
        if (!request) {
            const Written refused =
                co_await write_json_response(socket, Response::failure(request.error().reply_text()));
            if (!refused) co_return refused;
            continue;
        }
        Exchange exchange{socket, reader, state, dispatcher};
        auto serving = std::visit([&exchange](auto& body) { return serve(exchange, std::move(body)); }, request->body);
        Served served = co_await std::move(serving);
        if (!served) co_return std::unexpected(std::move(served.error()));
        if (!*served) co_return Written{};
    }
}

asio::awaitable<void> serve_connection(ControlSocket socket, SharedState state, Dispatcher dispatcher,
                                       std::chrono::steady_clock::duration idle_limit, ConnectionTable::Place* place) {
    std::string failure;
    try {
        const Written ended = co_await handle(std::move(socket), state, dispatcher, idle_limit, place);
        if (!ended) failure = ended.error().one_line();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!failure.empty()) state->connections.client_errors.log("client error: {}", failure);
}

}  // namespace vantorel::daemon
