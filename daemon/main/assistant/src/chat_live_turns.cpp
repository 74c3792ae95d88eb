#include "vantorel/daemon/assistant/chat_live_turns.hpp"

namespace vantorel::daemon {

LiveTurns::Registration::Registration(Registration&& other) noexcept
    : registry_(std::move(other.registry_)),
      conversation_id_(std::move(other.conversation_id_)),
      token_(other.token_) {}

LiveTurns::Registration::~Registration() {
    if (registry_) registry_->release(conversation_id_, token_);
}

std::optional<LiveTurns::Registration> LiveTurns::claim(std::string conversation_id,
                                                        const harness::CancelToken& token) {
    {
        common::LockGuard lock(mutex_);
        if (!turns_.try_emplace(conversation_id, token).second) return std::nullopt;
    }
    return Registration(shared_from_this(), std::move(conversation_id), token);
}

bool LiveTurns::abort(std::string_view conversation_id) {
    std::optional<harness::CancelToken> token;
    {
        common::LockGuard lock(mutex_);
        if (auto found = turns_.find(std::string(conversation_id)); found != turns_.end()) token = found->second;
    }
    if (!token) return false;
    token->cancel();
    return true;
}

bool LiveTurns::is_live(std::string_view conversation_id) const {
    common::LockGuard lock(mutex_);
    return turns_.contains(std::string(conversation_id));
}

std::vector<std::string> LiveTurns::conversation_ids() const {
    common::LockGuard lock(mutex_);
    std::vector<std::string> ids;
    ids.reserve(turns_.size());
    for (const auto& [id, token] : turns_) ids.push_back(id);
    return ids;
}

void LiveTurns::release(const std::string& conversation_id, const harness::CancelToken& token) {
    common::LockGuard lock(mutex_);
    auto found = turns_.find(conversation_id);
    if (found != turns_.end() && found->second.same_turn(token)) turns_.erase(found);
}

protocol::JsonValue abort_turn(LiveTurns& live_turns, std::string_view conversation_id) {
    return protocol::JsonValue{{"aborted", live_turns.abort(conversation_id)}};
}

}  // namespace vantorel::daemon
