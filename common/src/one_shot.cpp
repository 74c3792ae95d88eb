#include "vantorel/common/one_shot.hpp"

#include "vantorel/common/mutex.hpp"

#include <system_error>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/use_awaitable.hpp>

namespace vantorel::common {
namespace detail {

struct OneShotState {
    enum class Phase { Waiting, Fired, Taken, ReceiverClosed, SenderGone };

    explicit OneShotState(const asio::any_io_executor& executor) : wake(executor, 1) {}

    Mutex mutex;
    Phase phase GUARDED_BY(mutex) = Phase::Waiting;
    asio::experimental::concurrent_channel<void(std::error_code, bool)> wake;
};

}  // namespace detail

using Phase = detail::OneShotState::Phase;

OneShotSender& OneShotSender::operator=(OneShotSender&& other) noexcept {
    if (this != &other) {
        abandon();
        state_ = std::move(other.state_);
    }
    return *this;
}

OneShotSender::~OneShotSender() {
    abandon();
}

void OneShotSender::abandon() noexcept {
    if (!state_) return;
    {
        LockGuard lock(state_->mutex);
        if (state_->phase != Phase::Waiting) return;
        state_->phase = Phase::SenderGone;
    }
    state_->wake.try_send(std::error_code{}, true);
}

bool OneShotSender::fire() {
    if (!state_) return false;
    {
        LockGuard lock(state_->mutex);
        if (state_->phase != Phase::Waiting) return false;
        state_->phase = Phase::Fired;
    }
    state_->wake.try_send(std::error_code{}, true);
    return true;
}

OneShotReceiver& OneShotReceiver::operator=(OneShotReceiver&& other) noexcept {
    if (this != &other) {
        (void)close();
        state_ = std::move(other.state_);
    }
    return *this;
}

OneShotReceiver::~OneShotReceiver() {
    (void)close();
}

asio::awaitable<bool> OneShotReceiver::wait() {
    const auto state = state_;
    if (!state) co_return false;
    for (;;) {
        {
            LockGuard lock(state->mutex);
            switch (state->phase) {
                case Phase::Fired:
                    state->phase = Phase::Taken;
                    co_return true;
                case Phase::Taken:
                    co_return true;
                case Phase::ReceiverClosed:
                case Phase::SenderGone:
                    co_return false;
                case Phase::Waiting:
                    break;
            }
        }
        auto [error, ignored] = co_await state->wake.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
        if (error) co_return false;
    }
}

bool OneShotReceiver::close() noexcept {
    if (!state_) return false;
    LockGuard lock(state_->mutex);
    const Phase before = state_->phase;
    if (before == Phase::Waiting || before == Phase::Fired) state_->phase = Phase::ReceiverClosed;
    return before == Phase::Fired;
}

std::pair<OneShotSender, OneShotReceiver> make_one_shot(const asio::any_io_executor& executor) {
    auto state = std::make_shared<detail::OneShotState>(executor);
    return {OneShotSender(state), OneShotReceiver(state)};
}

}  // namespace vantorel::common
