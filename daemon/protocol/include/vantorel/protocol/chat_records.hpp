// Reply records of the question and chat requests, and the conversations and messages they
// carry. No field is ever written as null; optional ones are left out. Threading: plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vantorel/contract/ask_records.hpp"
#include "vantorel/protocol/json_text.hpp"

namespace vantorel::protocol {

using contract::AskAnswer;
using contract::AskCitation;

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
    std::optional<std::string> tool_log;    // left out
    std::optional<std::string> reasoning;   // left out
    std::optional<std::string> status;      // left out; "streaming", "complete" or "aborted"
    std::optional<std::string> usage_json;  // left out; JSON held as text, written as a string
    std::int64_t created_at_ms = 0;

    bool operator==(const ConversationMessage&) const = default;
};

struct ChatThread {
    Conversation conversation;
    std::vector<ConversationMessage> messages;  // always written, stored order

    bool operator==(const ChatThread&) const = default;
};

struct ChatReply {
    Conversation conversation;
    std::string answer;
    std::string user_message_id;
    std::string assistant_message_id;
    std::optional<std::string> tool_log;  // left out
    bool model_missing = false;

    bool operator==(const ChatReply&) const = default;
};

struct ChatDeleteResult {
    bool deleted = true;
    std::string id;

    bool operator==(const ChatDeleteResult&) const = default;
};

void to_json(JsonValue& out, const Conversation& record);
void to_json(JsonValue& out, const ConversationMessage& record);
void to_json(JsonValue& out, const ChatThread& record);
void to_json(JsonValue& out, const ChatReply& record);
void to_json(JsonValue& out, const ChatDeleteResult& record);

}  // namespace vantorel::protocol

namespace vantorel::contract {

// Where the JSON library looks for them: beside the records.
void to_json(protocol::JsonValue& out, const AskCitation& record);
void to_json(protocol::JsonValue& out, const AskAnswer& record);

}  // namespace vantorel::contract
