// A one-shot signal that carries no value, with both ends able to tell that the other has
// gone: fire() reports whether a receiver was still there to get the signal, and the
// receiver's close() reports whether a signal had arrived that it never took. Whoever hands
// something over with the signal (a unit of a gate, say) keeps it when fire() fails, and the
// receiver passes it on when close() says it arrived unseen, so it is never lost to a race
// between handing over and giving up.
// Threading: each end is used by one task at a time; the two ends may be on any threads.
#pragma once

#include <memory>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

namespace vantorel::common {

namespace detail {
struct OneShotState;
}

class OneShotReceiver;

class OneShotSender {
public:
    OneShotSender(OneShotSender&&) noexcept = default;
    OneShotSender& operator=(OneShotSender&&) noexcept;
    OneShotSender(const OneShotSender&) = delete;
    OneShotSender& operator=(const OneShotSender&) = delete;
    // An unfired sender that goes away ends the receiver's wait with false.
    ~OneShotSender();

    // True when the receiver was still there; false when it had closed (or this end fired
    // before).
    [[nodiscard]] bool fire();

private:
    friend std::pair<OneShotSender, OneShotReceiver> make_one_shot(const asio::any_io_executor&);
    explicit OneShotSender(std::shared_ptr<detail::OneShotState> state) noexcept : state_(std::move(state)) {}
    void abandon() noexcept;

    std::shared_ptr<detail::OneShotState> state_;
};

class OneShotReceiver {
public:
    OneShotReceiver(OneShotReceiver&&) noexcept = default;
    OneShotReceiver& operator=(OneShotReceiver&&) noexcept;
    OneShotReceiver(const OneShotReceiver&) = delete;
    OneShotReceiver& operator=(const OneShotReceiver&) = delete;
    ~OneShotReceiver();

    // True once the signal has fired (and it is then taken); false when the sender went away
    // unfired or the wait was cancelled.
    [[nodiscard]] asio::awaitable<bool> wait();
    // Stops receiving. True when a signal had fired that no wait() took: its sender thinks it
    // was delivered, so the caller now owns whatever came with it.
    [[nodiscard]] bool close() noexcept;

private:
    friend std::pair<OneShotSender, OneShotReceiver> make_one_shot(const asio::any_io_executor&);
    explicit OneShotReceiver(std::shared_ptr<detail::OneShotState> state) noexcept : state_(std::move(state)) {}

    std::shared_ptr<detail::OneShotState> state_;
};

// `executor` only hosts the wake-up; waiters resume on their own executors.
[[nodiscard]] std::pair<OneShotSender, OneShotReceiver> make_one_shot(const asio::any_io_executor& executor);

}  // namespace vantorel::common
