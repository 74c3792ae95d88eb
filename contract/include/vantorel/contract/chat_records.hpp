// A stored conversation and its messages, as the vault keeps them and the chat replies carry
// them. No field is ever written as null; optional ones are left out. A reader fills what an
// older daemon or a hand-written reply leaves out: a conversation without a title is
// "Untitled", one never updated was updated when it was made.
// Threading: plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "vantorel/contract/record_description.hpp"

namespace vantorel::contract {

struct Conversation {
    std::string id;
    std::string title;
    std::int64_t created_at_ms = 0;
    std::int64_t updated_at_ms = 0;
    std::uint64_t message_count = 0;

    bool operator==(const Conversation&) const = default;
};

struct ConversationMessage {
    std::string id;
    std::string conversation_id;
    std::string role;  // "user", "assistant" or "compaction"
    std::string content;
    std::optional<std::string> tool_log;
    std::optional<std::string> reasoning;
    std::optional<std::string> status;      // "streaming", "complete" or "aborted"
    std::optional<std::string> usage_json;  // JSON held as text, written as a string
    std::int64_t created_at_ms = 0;

    bool operator==(const ConversationMessage&) const = default;
};

// What a reader takes for a conversation whose title is missing.
inline constexpr std::string_view kUntitledConversation = "Untitled";

template <>
struct Described<Conversation> : std::true_type {};
template <>
struct Described<ConversationMessage> : std::true_type {};

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, Conversation>
void describe(Visitor& v, Record& r) {
    v.field("id", r.id);
    v.defaulted("title", r.title, kUntitledConversation);
    v.defaulted("created_at_ms", r.created_at_ms);
    // Read after created_at_ms, which is its fallback.
    v.defaulted("updated_at_ms", r.updated_at_ms, r.created_at_ms);
    v.defaulted("message_count", r.message_count);
}

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, ConversationMessage>
void describe(Visitor& v, Record& r) {
    v.field("id", r.id);
    v.defaulted("conversation_id", r.conversation_id);
    v.defaulted("role", r.role);
    v.defaulted("content", r.content);
    v.optional("tool_log", r.tool_log, Absent::LeftOut);
    v.optional("reasoning", r.reasoning, Absent::LeftOut);
    v.optional("status", r.status, Absent::LeftOut);
    v.optional("usage_json", r.usage_json, Absent::LeftOut);
    v.defaulted("created_at_ms", r.created_at_ms);
}

}  // namespace vantorel::contract
