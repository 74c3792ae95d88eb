#include "vantorel/daemon/async_mutex.hpp"

#include <asio/system_executor.hpp>
#include <asio/use_awaitable.hpp>

namespace vantorel::daemon {

AsyncMutex::Lock& AsyncMutex::Lock::operator=(Lock&& other) noexcept {
    if (this != &other) {
        unlock();
        owner_ = std::exchange(other.owner_, nullptr);
    }
    return *this;
}

void AsyncMutex::Lock::unlock() noexcept {
    if (auto* owner = std::exchange(owner_, nullptr)) owner->release();
}

// Completions are delivered on each waiter's own executor (use_awaitable binds it), so the
// channel's executor only has to exist.
AsyncMutex::AsyncMutex() : slot_(asio::system_executor(), 1) {}

asio::awaitable<AsyncMutex::Lock> AsyncMutex::lock() {
    co_await slot_.async_send(std::error_code{}, true, asio::use_awaitable);
    co_return Lock(*this);
}

void AsyncMutex::release() noexcept {
    slot_.try_receive([](std::error_code, bool) {});
}

}  // namespace vantorel::daemon
