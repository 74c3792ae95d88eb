// Reply records of the question and chat requests, and the conversations and messages they
// carry: the contract's, written as reply data. No field is ever written as null; optional ones
// are left out. Threading: plain values.
#pragma once

#include "vantorel/contract/ask_records.hpp"
#include "vantorel/contract/chat_records.hpp"
#include "vantorel/protocol/json_text.hpp"

namespace vantorel::protocol {

using contract::AskAnswer;
using contract::AskCitation;
using contract::ChatDeleteResult;
using contract::ChatReply;
using contract::ChatThread;
using contract::Conversation;
using contract::ConversationMessage;

}  // namespace vantorel::protocol

namespace vantorel::contract {

// Where the JSON library looks for them: beside the records.
void to_json(protocol::JsonValue& out, const AskCitation& record);
void to_json(protocol::JsonValue& out, const AskAnswer& record);
void to_json(protocol::JsonValue& out, const Conversation& record);
void to_json(protocol::JsonValue& out, const ConversationMessage& record);
void to_json(protocol::JsonValue& out, const ChatThread& record);
void to_json(protocol::JsonValue& out, const ChatReply& record);
void to_json(protocol::JsonValue& out, const ChatDeleteResult& record);

}  // namespace vantorel::contract
