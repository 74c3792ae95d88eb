// The assistant's stored conversations and their messages, kept under their own storage limit.
// Threading: safe from any thread; every call blocks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/store/core/records.hpp"
#include "vantorel/store/core/store_error.hpp"

namespace vantorel::store {

class VaultCore;

inline constexpr std::uint64_t kConversationStorageLimitBytes = 268'435'456;

// A conversation's place in the listing's order (the most recently updated first, then by id
// down): a listing from there holds only what lies after it. Without an id, only conversations
// updated before `updated_at_ms`.
struct ConversationKey {
    std::int64_t updated_at_ms = 0;
    std::optional<std::string> id;
};

// A message as append_messages stores it, under an id its caller chose.
struct NewMessage {
    std::string_view id;
    std::string_view role;
    std::string_view content;
    std::optional<std::string_view> status;
    std::int64_t created_at_ms = 0;
};

class Conversations {
public:
    explicit Conversations(VaultCore& core) : core_(core) {}

    StoreResult<std::string> create(std::string_view title, std::int64_t now_ms);
    StoreResult<std::string> append_message(std::string_view conversation_id, std::string_view role,
                                            std::string_view content, const std::optional<std::string>& tool_log,
                                            std::int64_t now_ms);
    // A message that belongs just before one already stored, such as a turn's compaction steps,
    // which are known only after its reply row is in: stamped `created_at_ms`, but never before
    // the rows that precede `before_id` nor at or after that row. Appended as append_message
    // appends when the conversation holds no `before_id`.
    StoreResult<std::string> insert_message_before(std::string_view conversation_id, std::string_view before_id,
                                                   std::string_view role, std::string_view content,
                                                   const std::optional<std::string>& tool_log,
                                                   std::int64_t created_at_ms);
    // In one transaction: the conversation, when a title for a new one is given (created at the
    // first message's time), then the messages in order; all of them or nothing is stored.
    StoreResult<void> append_messages(std::string_view conversation_id, std::optional<std::string_view> new_title,
                                      std::span<const NewMessage> messages);
    StoreResult<void> update_message(std::string_view id, std::string_view content,
                                     const std::optional<std::string>& tool_log,
                                     const std::optional<std::string>& reasoning,
                                     const std::optional<std::string>& status,
                                     const std::optional<std::string>& usage_json);
    StoreResult<std::optional<Conversation>> get(std::string_view id);
    // The most recently updated first (ties by id, down), from after `before` when it is given.
    StoreResult<std::vector<Conversation>> list(std::uint64_t limit,
                                                const std::optional<ConversationKey>& before = std::nullopt);
    StoreResult<std::vector<ConversationMessage>> messages(std::string_view conversation_id);
    StoreResult<void> remove(std::string_view id);
    // Marks messages a previous run left "streaming" as "aborted".
    StoreResult<std::uint64_t> settle_orphaned_streams();
    StoreResult<std::uint64_t> stored_bytes();
    // Evicts under kConversationStorageLimitBytes; returns the evicted ids in deletion order.
    // The conversations named in `keep` (those with a turn still running) are never evicted.
    StoreResult<std::vector<std::string>> enforce_retention(std::span<const std::string> keep = {});
    // Deletes least recently updated conversations outside `keep` while the storage exceeds
    // `limit_bytes`; the last conversation is always kept.
    StoreResult<std::vector<std::string>> evict_until(std::uint64_t limit_bytes,
                                                      std::span<const std::string> keep = {});

private:
    VaultCore& core_;
};

}  // namespace vantorel::store
