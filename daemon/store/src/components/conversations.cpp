#include "vantorel/store/components/conversations.hpp"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/query.hpp"
#include "vantorel/common/saturating.hpp"
#include "vantorel/common/try.hpp"
#include "vantorel/common/uuid.hpp"
#include "vantorel/store/core/vault_core.hpp"

namespace vantorel::store {

namespace {

using common::saturating_add;

constexpr std::int64_t kPerMessageOverheadBytes = 256;

constexpr const char* kConversationColumns =
    "SELECT c.id, c.title, c.created_at_ms, c.updated_at_ms, "
    "(SELECT COUNT(*) FROM conversation_messages m WHERE m.conversation_id = c.id) FROM conversations c";

Conversation read_conversation(Statement& s) {
    return {s.text(0), s.text(1), s.int64(2), s.int64(3), static_cast<std::uint64_t>(s.int64(4))};
}

ConversationMessage read_message(Statement& s) {
    ConversationMessage message;
    message.id = s.text(0);
    message.conversation_id = s.text(1);
    message.role = s.text(2);
    message.content = s.text(3);
    message.tool_log = s.optional_text(4);
    message.created_at_ms = s.int64(5);
    message.reasoning = s.optional_text(6);
    message.status = s.optional_text(7);
    message.usage_json = s.optional_text(8);
    return message;
}

StoreResult<void> insert_conversation(Database& db, std::string_view id, std::string_view title, std::int64_t now_ms) {
    VANTOREL_TRY_VOID(execute(
        db, Cached{"INSERT INTO conversations (id, title, created_at_ms, updated_at_ms) VALUES (?1, ?2, ?3, ?3)"}, id,
        title, now_ms));
    return {};
}

// The message, and the conversation's last update at its time. A message is read back in the
// order of its time, so one stamped before the conversation's last (the clock was set back) is
// stamped just after that one instead.
StoreResult<void> insert_message(Database& db, std::string_view id, std::string_view conversation_id,
                                 std::string_view role, std::string_view content,
                                 const std::optional<std::string>& tool_log, const std::optional<std::string>& status,
                                 std::int64_t now_ms) {
    VANTOREL_TRY(last, query_first(db,
                                   "SELECT created_at_ms FROM conversation_messages WHERE conversation_id = ?1 "
                                   "ORDER BY created_at_ms DESC LIMIT 1",
                                   read_int0, conversation_id));
    const std::int64_t created_at_ms = last && *last > now_ms ? saturating_add(*last, std::int64_t{1}) : now_ms;
    VANTOREL_TRY_VOID(
        execute(db,
                Cached{"INSERT INTO conversation_messages (id, conversation_id, role, content, tool_log, status, "
                       "created_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"},
                id, conversation_id, role, content, tool_log, status, created_at_ms));
    VANTOREL_TRY_VOID(execute(db, Cached{"UPDATE conversations SET updated_at_ms = ?2 WHERE id = ?1"}, conversation_id,
                              created_at_ms));
    return {};
}

}  // namespace

StoreResult<std::string> Conversations::create(std::string_view title, std::int64_t now_ms) {
    std::string id = common::new_uuid_v7();
    auto w = core_.writer();
    VANTOREL_TRY_VOID(insert_conversation(w.db(), id, title, now_ms));
    return id;
}

StoreResult<std::string> Conversations::append_message(std::string_view conversation_id, std::string_view role,
                                                       std::string_view content,
                                                       const std::optional<std::string>& tool_log,
                                                       std::int64_t now_ms) {
    std::string id = common::new_uuid_v7();
    auto w = core_.writer();
    VANTOREL_TRY_VOID(insert_message(w.db(), id, conversation_id, role, content, tool_log, std::nullopt, now_ms));
    return id;
}

StoreResult<std::string> Conversations::insert_message_before(std::string_view conversation_id,
                                                              std::string_view before_id, std::string_view role,
                                                              std::string_view content,
                                                              const std::optional<std::string>& tool_log,
                                                              std::int64_t created_at_ms) {
    std::string id = common::new_uuid_v7();
    auto w = core_.writer();
    VANTOREL_TRY(next, query_first(w.db(),
                                   "SELECT created_at_ms FROM conversation_messages WHERE id = ?1 AND "
                                   "conversation_id = ?2",
                                   read_int0, before_id, conversation_id));
    if (!next) {
        VANTOREL_TRY_VOID(
            insert_message(w.db(), id, conversation_id, role, content, tool_log, std::nullopt, created_at_ms));
        return id;
    }
    // Rows of one time read back in the order of their ids, which grow: a row stamped as the one
    // before it still follows it.
    VANTOREL_TRY(previous, query_first(w.db(),
                                       "SELECT created_at_ms FROM conversation_messages WHERE conversation_id = ?1 "
                                       "AND id <> ?2 AND created_at_ms <= ?3 ORDER BY created_at_ms DESC LIMIT 1",
                                       read_int0, conversation_id, before_id, *next));
    const std::int64_t latest = *next == std::numeric_limits<std::int64_t>::min() ? *next : *next - 1;
    std::int64_t stamped = std::min(created_at_ms, latest);
    if (previous) stamped = std::max(stamped, *previous);
    VANTOREL_TRY_VOID(
        execute(w.db(),
                Cached{"INSERT INTO conversation_messages (id, conversation_id, role, content, tool_log, status, "
                       "created_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, NULL, ?6)"},
                id, conversation_id, role, content, tool_log, stamped));
    return id;
}

StoreResult<void> Conversations::append_messages(std::string_view conversation_id,
                                                 std::optional<std::string_view> new_title,
                                                 std::span<const NewMessage> messages) {
    auto w = core_.writer();
    auto transaction = Transaction::begin(w.db());
    if (!transaction) return std::unexpected(transaction.error());
    if (new_title) {
        const std::int64_t created_at = messages.empty() ? 0 : messages.front().created_at_ms;
        VANTOREL_TRY_VOID(insert_conversation(w.db(), conversation_id, *new_title, created_at));
    }
    for (const NewMessage& message : messages) {
        const auto status = message.status ? std::optional<std::string>(*message.status) : std::nullopt;
        VANTOREL_TRY_VOID(insert_message(w.db(), message.id, conversation_id, message.role, message.content,
                                         std::nullopt, status, message.created_at_ms));
    }
    return transaction->commit();
}

StoreResult<void> Conversations::update_message(std::string_view id, std::string_view content,
                                                const std::optional<std::string>& tool_log,
                                                const std::optional<std::string>& reasoning,
                                                const std::optional<std::string>& status,
                                                const std::optional<std::string>& usage_json) {
    auto w = core_.writer();
    auto updated = execute(w.db(),
                           Cached{"UPDATE conversation_messages SET content = ?2, tool_log = ?3, reasoning = ?4, "
                                  "status = ?5, usage_json = ?6 WHERE id = ?1"},
                           id, content, tool_log, reasoning, status, usage_json);
    if (!updated) return std::unexpected(updated.error());
    return {};
}

StoreResult<std::optional<Conversation>> Conversations::get(std::string_view id) {
    auto r = core_.reader();
    return query_first(r.db(), std::string(kConversationColumns) + " WHERE c.id = ?1", read_conversation, id);
}

StoreResult<std::vector<Conversation>> Conversations::list(std::uint64_t limit,
                                                           const std::optional<ConversationKey>& before) {
    auto r = core_.reader();
    const std::optional<std::int64_t> before_ms = before ? std::optional(before->updated_at_ms) : std::nullopt;
    const std::optional<std::string> before_id = before ? before->id : std::nullopt;
    return query_rows(r.db(),
                      std::string(kConversationColumns) +
                          " WHERE ?2 IS NULL OR c.updated_at_ms < ?2 OR (c.updated_at_ms = ?2 AND c.id < ?3)"
                          " ORDER BY c.updated_at_ms DESC, c.id DESC LIMIT ?1",
                      read_conversation, clamp_to_int64(limit), before_ms, before_id);
}

StoreResult<std::vector<ConversationMessage>> Conversations::messages(std::string_view conversation_id) {
    auto r = core_.reader();
    return query_rows(
        r.db(),
        "SELECT id, conversation_id, role, content, tool_log, created_at_ms, reasoning, status, usage_json "
        "FROM conversation_messages WHERE conversation_id = ?1 ORDER BY created_at_ms ASC, id ASC",
        read_message, conversation_id);
}

StoreResult<void> Conversations::remove(std::string_view id) {
    auto w = core_.writer();
    auto deleted = execute(w.db(), "DELETE FROM conversations WHERE id = ?1", id);
    if (!deleted) return std::unexpected(deleted.error());
    return {};
}

StoreResult<std::uint64_t> Conversations::settle_orphaned_streams() {
    auto w = core_.writer();
    auto settled =
        execute(w.db(), "UPDATE conversation_messages SET status = ?1 WHERE status = ?2", "aborted", "streaming");
    if (!settled) return std::unexpected(settled.error());
    return static_cast<std::uint64_t>(*settled);
}

StoreResult<std::uint64_t> Conversations::stored_bytes() {
    auto r = core_.reader();
    auto total = query_first(r.db(),
                             "SELECT COALESCE(SUM(length(CAST(content AS BLOB)) "
                             "+ COALESCE(length(CAST(tool_log AS BLOB)), 0) "
                             "+ COALESCE(length(CAST(reasoning AS BLOB)), 0) "
                             "+ COALESCE(length(CAST(usage_json AS BLOB)), 0) + ?1), 0) FROM conversation_messages",
                             read_int0, kPerMessageOverheadBytes);
    if (!total) return std::unexpected(total.error());
    return static_cast<std::uint64_t>(std::max<std::int64_t>(total->value_or(0), 0));
}

StoreResult<std::vector<std::string>> Conversations::enforce_retention(std::span<const std::string> keep) {
    return evict_until(kConversationStorageLimitBytes, keep);
}

StoreResult<std::vector<std::string>> Conversations::evict_until(std::uint64_t limit_bytes,
                                                                 std::span<const std::string> keep) {
    // The kept ids travel as one bound JSON array.
    const std::string kept = nlohmann::json(std::vector<std::string>(keep.begin(), keep.end()))
                                 .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::vector<std::string> evicted;
    while (true) {
        auto bytes = stored_bytes();
        if (!bytes) return std::unexpected(bytes.error());
        if (*bytes <= limit_bytes) return evicted;
        std::optional<std::string> oldest;
        {
            auto r = core_.reader();
            auto count = query_first(r.db(), "SELECT COUNT(*) FROM conversations", read_int0);
            if (!count) return std::unexpected(count.error());
            if (count->value_or(0) < 2) return evicted;
            auto found = query_first(r.db(),
                                     "SELECT id FROM conversations WHERE id NOT IN (SELECT value FROM json_each(?1)) "
                                     "ORDER BY updated_at_ms ASC, id ASC LIMIT 1",
                                     read_text0, kept);
            if (!found) return std::unexpected(found.error());
            oldest = *found;
        }
        if (!oldest) return evicted;
        VANTOREL_TRY_VOID(remove(*oldest));
        evicted.push_back(std::move(*oldest));
    }
}

}  // namespace vantorel::store
