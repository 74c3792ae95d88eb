#include "vantorel/models/llm_token_sink.hpp"

namespace vantorel::models {

LlmTokenSinkGuard LlmTokenSink::install(const std::string& request_id, LlmDeltaSender sender) const {
    std::optional<LlmDeltaSender> replaced;
    {
        common::LockGuard lock(entries_->mutex);
        auto [entry, inserted] = entries_->senders.try_emplace(request_id, sender);
        if (!inserted) {
            replaced.emplace(std::move(entry->second));
            entry->second = std::move(sender);
        }
    }
    // The replaced sender is dropped outside the lock.
    return LlmTokenSinkGuard(request_id, *this);
}

std::optional<LlmDeltaSender> LlmTokenSink::take(const std::string& request_id) const {
    common::LockGuard lock(entries_->mutex);
    auto found = entries_->senders.find(request_id);
    if (found == entries_->senders.end()) return std::nullopt;
    LlmDeltaSender sender = std::move(found->second);
    entries_->senders.erase(found);
    return sender;
}

LlmTokenSinkGuard::~LlmTokenSinkGuard() {
    if (!sink_) return;
    // Destroyed after the lock is released.
    std::optional<LlmDeltaSender> registered = sink_->take(request_id_);
}

}  // namespace vantorel::models
