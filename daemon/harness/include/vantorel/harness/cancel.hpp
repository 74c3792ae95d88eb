// The one-way cancellation flag of an agent turn. Copies share one state: the stream handler
// keeps one in the live-turn registry for `chat_abort`, the runner checks and awaits another.
// Two tokens belong to the same turn exactly when they share the state (`same_turn`).
// Threading: safe from any thread and task; waiters resume on their own executors.
#pragma once

#include <memory>

#include <asio/awaitable.hpp>

namespace vantorel::harness {

class CancelToken {
public:
    CancelToken();

    // Raises the flag and wakes every waiter; any number of times, from any task.
    void cancel() const;
    [[nodiscard]] bool is_cancelled() const;
    // Completes once the flag is raised (at once when it already is), or early when the
    // awaiting operation itself is cancelled, as when a race against it is decided elsewhere.
    [[nodiscard]] asio::awaitable<void> cancelled() const;

    [[nodiscard]] bool same_turn(const CancelToken& other) const noexcept { return state_ == other.state_; }

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace vantorel::harness
