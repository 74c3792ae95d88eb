#include "vantorel/common/async_semaphore.hpp"

#include <asio/system_executor.hpp>
#include <asio/use_awaitable.hpp>

namespace vantorel::common {

AsyncSemaphore::Permit& AsyncSemaphore::Permit::operator=(Permit&& other) noexcept {
    if (this != &other) {
        release();
        owner_ = std::exchange(other.owner_, nullptr);
    }
    return *this;
}

void AsyncSemaphore::Permit::release() noexcept {
    if (auto* owner = std::exchange(owner_, nullptr)) owner->give_back();
}

// Completions are delivered on each waiter's own executor (use_awaitable binds it), so the
// channel's executor only has to exist.
AsyncSemaphore::AsyncSemaphore(std::size_t permits) : capacity_(permits), slots_(asio::system_executor(), permits) {}

asio::awaitable<AsyncSemaphore::Permit> AsyncSemaphore::acquire() {
    // A free permit is taken at once. The channel would complete even an immediate send through
    // the waiter's executor, a trip through the runtime's queue (often to another thread) before
    // the task goes on. The buffer has room only while nobody waits, so no waiter is overtaken.
    if (!slots_.try_send(std::error_code{}, true))
        co_await slots_.async_send(std::error_code{}, true, asio::use_awaitable);
    held_.fetch_add(1, std::memory_order_acq_rel);
    co_return Permit(*this);
}

std::size_t AsyncSemaphore::available() const noexcept {
    const std::size_t held = held_.load(std::memory_order_acquire);
    return held >= capacity_ ? 0 : capacity_ - held;
}

void AsyncSemaphore::give_back() noexcept {
    held_.fetch_sub(1, std::memory_order_acq_rel);
    // Taking one message out moves the first waiting sender's message in and resumes it.
    slots_.try_receive([](std::error_code, bool) {});
}

}  // namespace vantorel::common
