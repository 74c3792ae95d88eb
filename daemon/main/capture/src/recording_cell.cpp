#include "vantorel/daemon/capture/recording_cell.hpp"

#include <utility>
#include <variant>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

namespace vantorel::daemon {

using namespace asio::experimental::awaitable_operators;

std::unique_ptr<SessionTask> SessionTask::spawn(const asio::any_io_executor& executor, asio::awaitable<void> body) {
    auto strand = asio::make_strand(executor);
    auto cancel = std::make_shared<asio::cancellation_signal>();
    auto [done, finished] = common::make_one_shot(executor);
    auto signal_end = [cancel, done = std::make_shared<common::OneShotSender>(std::move(done))](std::exception_ptr) {
        (void)done->fire();
    };
    asio::co_spawn(strand, std::move(body), asio::bind_cancellation_slot(cancel->slot(), std::move(signal_end)));
    return std::unique_ptr<SessionTask>(new SessionTask(std::move(strand), std::move(cancel), std::move(finished)));
}

void SessionTask::abort() const {
    asio::post(strand_, [cancel = cancel_] { cancel->emit(asio::cancellation_type::terminal); });
}

asio::awaitable<void> SessionTask::wait(std::chrono::milliseconds limit) {
    if (ended_) co_return;
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    auto outcome = co_await (finished_.wait() || timer.async_wait(asio::use_awaitable));
    ended_ = outcome.index() == 0;
}

RecordingSession::RecordingSession() : published_(std::make_shared<const RecordingSnapshot>()) {}

void RecordingSession::begin(std::string session_id) {
    snapshot_ = RecordingSnapshot{.session_id = std::move(session_id), .has_moment = false};
    publish();
}

std::optional<std::string> RecordingSession::end() {
    auto ended = std::exchange(snapshot_, RecordingSnapshot{}).session_id;
    publish();
    return ended;
}

void RecordingSession::mark_moment() {
    if (!snapshot_.session_id || snapshot_.has_moment) return;
    snapshot_.has_moment = true;
    publish();
}

std::shared_ptr<const RecordingSnapshot> RecordingSession::published() const noexcept {
    return published_.load(std::memory_order_acquire);
}

void RecordingSession::publish() {
    published_.store(std::make_shared<const RecordingSnapshot>(snapshot_), std::memory_order_release);
}

}  // namespace vantorel::daemon
