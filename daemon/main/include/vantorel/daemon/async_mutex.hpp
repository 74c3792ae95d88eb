// A mutex for coroutines: lock() suspends the calling task instead of blocking its thread,
// so the holder may await while holding it. Waiters are admitted one at a time.
// Threading: safe from any thread and any executor; the lock may be released on another
// thread than the one that took it.
#pragma once

#include <system_error>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>

namespace vantorel::daemon {

class AsyncMutex {
public:
    // Releases the mutex when it goes out of scope, unless it was released before.
    class Lock {
    public:
        Lock() = default;
        explicit Lock(AsyncMutex& owner) noexcept : owner_(&owner) {}
        Lock(Lock&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Lock& operator=(Lock&& other) noexcept;
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        ~Lock() { unlock(); }

        void unlock() noexcept;

    private:
        AsyncMutex* owner_ = nullptr;
    };

    AsyncMutex();
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    [[nodiscard]] asio::awaitable<Lock> lock();

private:
    void release() noexcept;

    // Holds one token while the mutex is taken; a second sender waits for the slot. (A
    // signature of the error alone is ambiguous to this Asio's channel traits.)
    asio::experimental::concurrent_channel<void(std::error_code, bool)> slot_;
};

}  // namespace vantorel::daemon
