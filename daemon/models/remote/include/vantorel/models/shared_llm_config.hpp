// The one language-model configuration of the daemon, shared: the daemon's settings code and
// the router hold handles to the same value. Reads copy it, writes replace it or change it in
// place under the lock, which is never held across a suspension or with another lock.
// Threading: a cheap handle; copies share the value; safe from any thread.
#pragma once

#include <memory>
#include <utility>

#include "vantorel/common/mutex.hpp"
#include "vantorel/models/llm_runtime_config.hpp"

namespace vantorel::models {

class SharedLlmConfig {
public:
    SharedLlmConfig() : inner_(std::make_shared<Inner>()) {}

    // A copy of all fields.
    [[nodiscard]] LlmRuntimeConfig get() const {
        common::LockGuard lock(inner_->mutex);
        return inner_->value;
    }
    void set(LlmRuntimeConfig value) {
        common::LockGuard lock(inner_->mutex);
        inner_->value = std::move(value);
    }
    // Runs `fn` on the value under the lock; `fn` must not suspend or take another lock.
    template <class Fn>
    decltype(auto) with(Fn&& fn) const {
        common::LockGuard lock(inner_->mutex);
        return std::forward<Fn>(fn)(inner_->value);
    }

private:
    struct Inner {
        common::Mutex mutex;
        LlmRuntimeConfig value GUARDED_BY(mutex);
    };

    std::shared_ptr<Inner> inner_;
};

}  // namespace vantorel::models
