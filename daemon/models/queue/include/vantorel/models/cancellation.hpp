// The cancellation signal of one model job: a cheap handle on shared state; copies share it.
// The flag is set once and never cleared. Waiting tasks register before they look at the flag,
// so a cancel() that lands between the look and the wait still wakes them.
// Threading: safe from any thread; no lock is held while setting or waiting.
#pragma once

#include <atomic>
#include <memory>

#include <asio/awaitable.hpp>

#include "vantorel/common/change_broadcast.hpp"

namespace vantorel::models {

class Cancellation {
public:
    Cancellation() : inner_(std::make_shared<Inner>()) {}

    void cancel();
    [[nodiscard]] bool is_cancelled() const noexcept;
    // Completes once the cancellation is set (at once when it already is). A wait whose
    // operation is cancelled (it lost a race) completes early.
    [[nodiscard]] asio::awaitable<void> cancelled() const;

private:
    struct Inner {
        std::atomic<bool> cancelled{false};
        common::ChangeBroadcast wake;
    };

    std::shared_ptr<Inner> inner_;
};

}  // namespace vantorel::models
