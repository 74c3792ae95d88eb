// A mutex for coroutines: lock() suspends the calling task instead of blocking its thread, so
// the holder may await while holding it. Waiters are admitted one at a time, first come,
// first served. It is the one-permit case of AsyncSemaphore.
// Threading: safe from any thread and any executor; the lock may be released on another
// thread than the one that took it.
#pragma once

#include <utility>

#include <asio/awaitable.hpp>

#include "vantorel/common/async_semaphore.hpp"

namespace vantorel::common {

class AsyncMutex {
public:
    // Releases the mutex when it goes out of scope, unless it was released before.
    class Lock {
    public:
        Lock() = default;
        void unlock() noexcept { permit_.release(); }
        [[nodiscard]] bool owns_lock() const noexcept { return permit_.held(); }

    private:
        friend class AsyncMutex;
        explicit Lock(AsyncSemaphore::Permit permit) noexcept : permit_(std::move(permit)) {}

        AsyncSemaphore::Permit permit_;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    [[nodiscard]] asio::awaitable<Lock> lock() {
        auto permit = co_await permits_.acquire();
        co_return Lock(std::move(permit));
    }

private:
    AsyncSemaphore permits_{1};
};

}  // namespace vantorel::common
