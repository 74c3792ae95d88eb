#include "vantorel/models/cancellation.hpp"

namespace vantorel::models {

void Cancellation::cancel() {
    inner_->cancelled.store(true, std::memory_order_seq_cst);
    inner_->wake.notify();
}

bool Cancellation::is_cancelled() const noexcept {
    return inner_->cancelled.load(std::memory_order_acquire);
}

asio::awaitable<void> Cancellation::cancelled() const {
    const auto inner = inner_;
    // Only cancel() notifies, so the wait ends with the flag set, or early when this operation
    // was cancelled because the caller's race was decided elsewhere.
    const auto subscription = inner->wake.subscribe();
    if (inner->cancelled.load(std::memory_order_acquire)) co_return;
    co_await subscription.changed();
}

}  // namespace vantorel::models
