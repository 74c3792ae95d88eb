// A bounded first-in first-out channel between tasks, with separate ends. send() waits while
// the channel is full, so a fast producer is slowed down and nothing is lost; it gives up
// quietly (answers false) once the receiver is gone. The receiver sees the end of the stream
// after the values already sent, once every sender has gone; it can also take a value without
// waiting, or wait for one without taking it. A sender can also queue a value without waiting.
// Threading: each end is used by one task at a time; the ends may be on any threads. Senders
// are copied to share the sending side; the channel ends when the last copy is destroyed.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/this_coro.hpp>

#include "vantorel/common/change_broadcast.hpp"
#include "vantorel/common/mutex.hpp"

namespace vantorel::common {

namespace detail {

template <class T>
struct BoundedChannelState {
    explicit BoundedChannelState(std::size_t room) : capacity(room == 0 ? 1 : room) {}

    const std::size_t capacity;
    Mutex mutex;
    std::deque<T> values GUARDED_BY(mutex);
    std::size_t senders GUARDED_BY(mutex) = 0;
    bool receiver_alive GUARDED_BY(mutex) = true;
    ChangeBroadcast changed;  // notified after every change, outside mutex
};

}  // namespace detail

template <class T>
class ChannelSender;
template <class T>
class ChannelReceiver;
template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_bounded_channel(std::size_t capacity);

template <class T>
class ChannelSender {
public:
    ChannelSender(const ChannelSender& other) : state_(other.state_) { adopt(); }
    ChannelSender& operator=(const ChannelSender& other) {
        if (this != &other) *this = ChannelSender(other);
        return *this;
    }
    ChannelSender(ChannelSender&& other) noexcept = default;
    ChannelSender& operator=(ChannelSender&& other) noexcept {
        if (this != &other) {
            leave();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~ChannelSender() { leave(); }

    // Queues the value when there is room, without waiting. Full leaves the value with the
    // caller; Gone drops it, as the receiver is gone.
    enum class TrySend { Queued, Full, Gone };
    [[nodiscard]] TrySend try_send(T& value) {
        if (!state_) return TrySend::Gone;
        {
            LockGuard lock(state_->mutex);
            if (!state_->receiver_alive) return TrySend::Gone;
            if (state_->values.size() >= state_->capacity) return TrySend::Full;
            state_->values.push_back(std::move(value));
        }
        state_->changed.notify();
        return TrySend::Queued;
    }

    // True once the value is queued; false, dropping the value, when the receiver is gone.
    [[nodiscard]] asio::awaitable<bool> send(T value) {
        const auto state = state_;
        if (!state) co_return false;
        for (;;) {
            auto subscription = state->changed.subscribe();
            {
                LockGuard lock(state->mutex);
                if (!state->receiver_alive) co_return false;
                if (state->values.size() < state->capacity) {
                    state->values.push_back(std::move(value));
                    break;
                }
            }
            co_await subscription.changed();
        }
        state->changed.notify();
        co_return true;
    }

private:
    friend std::pair<ChannelSender<T>, ChannelReceiver<T>> make_bounded_channel<T>(std::size_t);

    explicit ChannelSender(std::shared_ptr<detail::BoundedChannelState<T>> state) : state_(std::move(state)) {
        adopt();
    }
    void adopt() {
        if (!state_) return;
        LockGuard lock(state_->mutex);
        ++state_->senders;
    }
    void leave() noexcept {
        if (!state_) return;
        {
            LockGuard lock(state_->mutex);
            --state_->senders;
        }
        state_->changed.notify();
        state_.reset();
    }

    std::shared_ptr<detail::BoundedChannelState<T>> state_;
};

template <class T>
class ChannelReceiver {
public:
    ChannelReceiver(ChannelReceiver&& other) noexcept = default;
    ChannelReceiver& operator=(ChannelReceiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ChannelReceiver(const ChannelReceiver&) = delete;
    ChannelReceiver& operator=(const ChannelReceiver&) = delete;
    ~ChannelReceiver() { close(); }

    // The next value; nothing once every sender is gone and the values sent before are read.
    [[nodiscard]] asio::awaitable<std::optional<T>> receive() {
        const auto state = state_;
        if (!state) co_return std::nullopt;
        std::optional<T> value;
        for (;;) {
            auto subscription = state->changed.subscribe();
            {
                LockGuard lock(state->mutex);
                if (!state->values.empty()) {
                    value.emplace(std::move(state->values.front()));
                    state->values.pop_front();
                    break;
                }
                if (state->senders == 0) co_return std::nullopt;
            }
            co_await subscription.changed();
        }
        state->changed.notify();
        co_return value;
    }

    // The next value when one is queued, without waiting: what is left in the channel can be
    // taken after its producer has finished, or between waits on other things.
    [[nodiscard]] std::optional<T> try_receive() {
        if (!state_) return std::nullopt;
        std::optional<T> value;
        {
            LockGuard lock(state_->mutex);
            if (state_->values.empty()) return std::nullopt;
            value.emplace(std::move(state_->values.front()));
            state_->values.pop_front();
        }
        state_->changed.notify();
        return value;
    }

    // Waits, taking nothing, until a value is queued (true) or every sender is gone and nothing
    // is left (false). Unlike receive() it can lose a race against another wait without losing
    // a value; a wait cancelled that way completes early with true, so the caller looks again.
    [[nodiscard]] asio::awaitable<bool> readable() const {
        const auto state = state_;
        if (!state) co_return false;
        for (;;) {
            auto subscription = state->changed.subscribe();
            {
                LockGuard lock(state->mutex);
                if (!state->values.empty()) co_return true;
                if (state->senders == 0) co_return false;
            }
            co_await subscription.changed();
            const auto cancellation = co_await asio::this_coro::cancellation_state;
            if (cancellation.cancelled() != asio::cancellation_type::none) co_return true;
        }
    }

    // Refuses further values and drops those not yet read; waiting senders give up.
    void close() noexcept {
        if (!state_) return;
        {
            LockGuard lock(state_->mutex);
            state_->receiver_alive = false;
            state_->values.clear();
        }
        state_->changed.notify();
        state_.reset();
    }

private:
    friend std::pair<ChannelSender<T>, ChannelReceiver<T>> make_bounded_channel<T>(std::size_t);

    explicit ChannelReceiver(std::shared_ptr<detail::BoundedChannelState<T>> state) : state_(std::move(state)) {}

    std::shared_ptr<detail::BoundedChannelState<T>> state_;
};

// A channel with room for `capacity` values (at least one).
template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_bounded_channel(std::size_t capacity) {
    auto state = std::make_shared<detail::BoundedChannelState<T>>(capacity);
    return {ChannelSender<T>(state), ChannelReceiver<T>(state)};
}

}  // namespace vantorel::common
