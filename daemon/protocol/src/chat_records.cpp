#include "vantorel/protocol/chat_records.hpp"

#include "record_fields.hpp"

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
void to_json(protocol::JsonValue& out, const ChatThread& record) {
    out = protocol::detail::build_value(record);
}
void to_json(protocol::JsonValue& out, const ChatReply& record) {
    out = protocol::detail::build_value(record);
}
void to_json(protocol::JsonValue& out, const ChatDeleteResult& record) {
    out = protocol::detail::build_value(record);
}

}  // namespace vantorel::contract
