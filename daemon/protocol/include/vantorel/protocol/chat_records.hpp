// Reply records of the question and chat requests, and the conversations and messages they
// carry. No field is ever written as null; optional ones are left out. Threading: plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vantorel/contract/ask_records.hpp"
#include "vantorel/contract/chat_records.hpp"
#include "vantorel/protocol/json_text.hpp"

namespace vantorel::protocol {

using contract::AskAnswer;
using contract::AskCitation;
using contract::Conversation;
using contract::ConversationMessage;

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

void to_json(JsonValue& out, const ChatThread& record);
void to_json(JsonValue& out, const ChatReply& record);
void to_json(JsonValue& out, const ChatDeleteResult& record);

}  // namespace vantorel::protocol

namespace vantorel::contract {

// Where the JSON library looks for them: beside the records.
void to_json(protocol::JsonValue& out, const AskCitation& record);
void to_json(protocol::JsonValue& out, const AskAnswer& record);
void to_json(protocol::JsonValue& out, const Conversation& record);
void to_json(protocol::JsonValue& out, const ConversationMessage& record);

}  // namespace vantorel::contract
