// A stored conversation and its messages, as the vault keeps them, and the chat replies that
// carry them: a conversation's history, a sent message's reply and a deletion's. No field is
// ever written as null; optional ones are left out. A reader fills what an older daemon or a
// hand-written reply leaves out: a conversation without a title is "Untitled", one never
// updated was updated when it was made, a history without its conversation or messages has
// none, a reply without its answer, message ids or model flag had a model and empty texts.
// Threading: plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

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

// One conversation with its messages in stored order: the reply to a history request.
struct ChatThread {
    Conversation conversation;
    std::vector<ConversationMessage> messages;

    bool operator==(const ChatThread&) const = default;
};

// What one sent message came to: the conversation as stored after the turn, the answer and the
// two stored messages.
struct ChatReply {
    Conversation conversation;
    std::string answer;
    std::string user_message_id;
    std::string assistant_message_id;
    std::optional<std::string> tool_log;
    // No language model could answer: the stored answer is the daemon's not-configured text.
    bool model_missing = false;

    bool operator==(const ChatReply&) const = default;
};

// A removed conversation. `deleted` is true in every reply: one that does not exist is refused.
struct ChatDeleteResult {
    bool deleted = true;
    std::string id;

    bool operator==(const ChatDeleteResult&) const = default;
};

// What a reader takes for a conversation whose title is missing.
inline constexpr std::string_view kUntitledConversation = "Untitled";

template <>
struct Described<Conversation> : std::true_type {};
template <>
struct Described<ConversationMessage> : std::true_type {};
template <>
struct Described<ChatThread> : std::true_type {};
template <>
struct Described<ChatReply> : std::true_type {};
template <>
struct Described<ChatDeleteResult> : std::true_type {};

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

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, ChatThread>
void describe(Visitor& v, Record& r) {
    v.defaulted("conversation", r.conversation);
    v.defaulted("messages", r.messages);
}

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, ChatReply>
void describe(Visitor& v, Record& r) {
    v.field("conversation", r.conversation);
    v.defaulted("answer", r.answer);
    v.defaulted("user_message_id", r.user_message_id);
    v.defaulted("assistant_message_id", r.assistant_message_id);
    v.optional("tool_log", r.tool_log, Absent::LeftOut);
    v.defaulted("model_missing", r.model_missing);
}

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, ChatDeleteResult>
void describe(Visitor& v, Record& r) {
    v.field("deleted", r.deleted);
    v.field("id", r.id);
}

}  // namespace vantorel::contract
