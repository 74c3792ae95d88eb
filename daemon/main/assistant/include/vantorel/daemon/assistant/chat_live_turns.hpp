// The registry of live chat turns: at most one running streamed turn per conversation, each
// under the cancel token `chat_abort` raises. A turn holds its `Registration` from the moment it
// claims the conversation until it has written its last line.
// Threading: safe from any thread and task; the lock is held for one lookup, insertion or
// removal only, never across a suspension.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vantorel/common/mutex.hpp"
#include "vantorel/harness/cancel.hpp"
#include "vantorel/protocol/json_text.hpp"

namespace vantorel::daemon {

class LiveTurns : public std::enable_shared_from_this<LiveTurns> {
public:
    // The right to run a turn on one conversation; destroying it removes its own entry only.
    class Registration {
    public:
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&&) = delete;
        Registration(const Registration&) = delete;
        ~Registration();

        [[nodiscard]] const std::string& conversation_id() const noexcept { return conversation_id_; }

    private:
        friend class LiveTurns;
        Registration(std::shared_ptr<LiveTurns> registry, std::string conversation_id, harness::CancelToken token)
            : registry_(std::move(registry)), conversation_id_(std::move(conversation_id)), token_(std::move(token)) {}

        std::shared_ptr<LiveTurns> registry_;  // null once moved from
        std::string conversation_id_;
        harness::CancelToken token_;
    };

    // None when the conversation already has a live turn; an entry is never replaced.
    [[nodiscard]] std::optional<Registration> claim(std::string conversation_id, const harness::CancelToken& token);
    // Raises the live turn's token; false when the id (taken exactly) has none.
    bool abort(std::string_view conversation_id);
    [[nodiscard]] bool is_live(std::string_view conversation_id) const;
    [[nodiscard]] std::vector<std::string> conversation_ids() const;

private:
    void release(const std::string& conversation_id, const harness::CancelToken& token);

    mutable common::Mutex mutex_;
    std::unordered_map<std::string, harness::CancelToken> turns_ GUARDED_BY(mutex_);
};

// The `chat_abort` reply data: {"aborted": true} when a live turn was found and stopped.
[[nodiscard]] protocol::JsonValue abort_turn(LiveTurns& live_turns, std::string_view conversation_id);

}  // namespace vantorel::daemon
