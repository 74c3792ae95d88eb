// A task bound to a key, the way a view's loading task follows what it shows: `start(key)` runs
// the work for a new key and cancels the run for the old one; starting again with the key that
// is running does nothing; `cancel()` (and the destructor) ends the current run.
//
//     KeyedTask<QString> iconTask{[this](QString id, CancellationToken token) -> QCoro::Task<> {
//         const LoadScope scope(calls_, this, std::move(token));
//         auto icon = co_await scope.call([](const QString& key) { return lookup(key); }, id);
//         if (!icon) co_return;   // cancelled, or `this` is gone: touch nothing
//         setIcon(*icon);
//     }};
//     iconTask.start(bundleIdentifier);
//
// Cancellation is cooperative: a cancelled run goes on until its next check, so the work awaits
// through a load scope over its token (load_scope.hpp), or checks the token after every co_await
// and before it publishes anything. The token outlives the KeyedTask, so a run may check it
// after its owner is gone.
// Threading: one thread (the owner's); the work starts on it, eagerly, inside start().
#pragma once

#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vantorel::shell {

class CancellationToken {
public:
    CancellationToken() : cancelled_(std::make_shared<std::atomic_bool>(false)) {}
    [[nodiscard]] bool isCancelled() const noexcept { return cancelled_->load(std::memory_order_acquire); }
    void cancel() const noexcept { cancelled_->store(true, std::memory_order_release); }

private:
    std::shared_ptr<std::atomic_bool> cancelled_;
};

template <class Key>
class KeyedTask {
public:
    using Work = std::function<QCoro::Task<>(Key, CancellationToken)>;

    explicit KeyedTask(Work work) : work_(std::move(work)) {}
    KeyedTask(const KeyedTask&) = delete;
    KeyedTask& operator=(const KeyedTask&) = delete;
    ~KeyedTask() { cancel(); }

    void start(const Key& key) {
        if (key_ && *key_ == key && !token_.isCancelled()) {
            return;
        }
        cancel();
        key_ = key;
        token_ = CancellationToken{};
        // The task runs on by itself; QCoro frees its frame when it finishes.
        [[maybe_unused]] auto detached = work_(key, token_);
    }

    void cancel() noexcept {
        token_.cancel();
        key_.reset();
    }

    [[nodiscard]] const std::optional<Key>& key() const noexcept { return key_; }

private:
    Work work_;
    std::optional<Key> key_;
    // The current run's token; cancelled while no run is current.
    CancellationToken token_;
};

}  // namespace vantorel::shell
