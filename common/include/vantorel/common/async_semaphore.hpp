// A counting semaphore for coroutines: acquire() suspends the calling task, never its thread,
// until a permit is free. Waiters are served first come, first served, and a newcomer never
// overtakes a waiter. A permit is given back when its Permit is released or destroyed, so a
// permit obtained by an operation whose result is discarded (the losing side of a race) is
// never lost.
// Threading: safe from any thread and any executor; a permit may be released on another
// thread than the one that took it. The semaphore must outlive its permits.
#pragma once

#include <atomic>
#include <cstddef>
#include <system_error>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>

namespace vantorel::common {

class AsyncSemaphore {
public:
    class Permit {
    public:
        Permit() = default;
        Permit(Permit&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Permit& operator=(Permit&& other) noexcept;
        Permit(const Permit&) = delete;
        Permit& operator=(const Permit&) = delete;
        ~Permit() { release(); }

        // Gives the permit back now; later calls do nothing.
        void release() noexcept;
        [[nodiscard]] bool held() const noexcept { return owner_ != nullptr; }

    private:
        friend class AsyncSemaphore;
        explicit Permit(AsyncSemaphore& owner) noexcept : owner_(&owner) {}

        AsyncSemaphore* owner_ = nullptr;
    };

    // `permits` must be at least one.
    explicit AsyncSemaphore(std::size_t permits);
    AsyncSemaphore(const AsyncSemaphore&) = delete;
    AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

    // Throws asio's operation_aborted system_error when the wait is cancelled.
    [[nodiscard]] asio::awaitable<Permit> acquire();

    [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }
    // Permits nobody holds; a snapshot that may be stale as soon as it is read.
    [[nodiscard]] std::size_t available() const noexcept;

private:
    void give_back() noexcept;

    std::size_t capacity_;
    std::atomic<std::size_t> held_{0};
    // One message per held permit; a sender waits while the buffer is full, in arrival order.
    // (A signature of the error alone is ambiguous to this Asio's channel traits.)
    asio::experimental::concurrent_channel<void(std::error_code, bool)> slots_;
};

}  // namespace vantorel::common
