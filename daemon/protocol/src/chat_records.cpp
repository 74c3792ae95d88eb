#include "vantorel/protocol/chat_records.hpp"

#include "record_fields.hpp"

namespace vantorel::protocol {

using detail::Absent;

template <class V>
void describe(V& v, const ChatThread& r) {
    v.field("conversation", r.conversation);
    v.field("messages", r.messages);
}

template <class V>
void describe(V& v, const ChatReply& r) {
    v.field("conversation", r.conversation);
    v.field("answer", r.answer);
    v.field("user_message_id", r.user_message_id);
    v.field("assistant_message_id", r.assistant_message_id);
    v.optional("tool_log", r.tool_log, Absent::LeftOut);
    v.field("model_missing", r.model_missing);
}

template <class V>
void describe(V& v, const ChatDeleteResult& r) {
    v.field("deleted", r.deleted);
    v.field("id", r.id);
}

void to_json(JsonValue& out, const ChatThread& record) {
    out = detail::build_value(record);
}
void to_json(JsonValue& out, const ChatReply& record) {
    out = detail::build_value(record);
}
void to_json(JsonValue& out, const ChatDeleteResult& record) {
    out = detail::build_value(record);
}

}  // namespace vantorel::protocol

namespace vantorel::contract {

void to_json(protocol::JsonValue& out, const AskCitation& record) {
    out = protocol::detail::build_value(record);
}
void to_json(protocol::JsonValue& out, const AskAnswer& record) {
    out = protocol::detail::build_value(record);
}
void to_json(protocol::JsonValue& out, const Conversation& record) {
    out = protocol::detail::build_value(record);
}
void to_json(protocol::JsonValue& out, const ConversationMessage& record) {
    out = protocol::detail::build_value(record);
}

}  // namespace vantorel::contract
