#include "vantorel/recall_client/chat_records.hpp"

#include "field_codec.hpp"

#include "vantorel/common/ascii_case.hpp"

namespace vantorel::recall_client {
namespace detail {

using contract::Absent;

// The conversation of a reply that named it by its id alone.
Conversation named_conversation(std::string id) {
    return Conversation{.id = std::move(id), .title = std::string(contract::kUntitledConversation)};
}

// A send reply that carries the conversation's record; one without "assistant_message_id"
// names the assistant message under "message_id".
Decoded<ChatReply> reply_with_conversation(const Json& value) {
    auto reply = decode_described<ChatReply>(value);
    if (!reply || present_value(value, "assistant_message_id") != nullptr) return reply;
    std::optional<std::string> message_id;
    ContractReader reader(value);
    reader.optional("message_id", message_id, Absent::LeftOut);
    if (auto error = reader.take_error()) return std::unexpected(std::move(*error));
    reply->assistant_message_id = std::move(message_id).value_or("");
    return reply;
}

// A send reply that names the conversation under "conversation_id", or else "id", and the
// assistant message under "message_id".
Decoded<ChatReply> reply_with_ids(const Json& value) {
    std::optional<std::string> conversation_id;
    ContractReader ids(value);
    ids.optional("conversation_id", conversation_id, Absent::LeftOut);
    if (!conversation_id) ids.optional("id", conversation_id, Absent::LeftOut);
    if (auto error = ids.take_error()) return std::unexpected(std::move(*error));
    if (!conversation_id) return std::unexpected(failure("ChatSend is missing conversation_id"));

    ChatReply reply{.conversation = named_conversation(std::move(*conversation_id))};
    std::optional<std::string> message_id;
    ContractReader rest(value);
    rest.optional("message_id", message_id, Absent::LeftOut);
    rest.defaulted("model_missing", reply.model_missing);
    if (auto error = rest.take_error()) return std::unexpected(std::move(*error));
    reply.assistant_message_id = std::move(message_id).value_or("");
    return reply;
}

template <>
struct ValueCodec<ChatReply> {
    static Decoded<ChatReply> decode(const Json& value) {
        if (value.is_string()) return ChatReply{.conversation = named_conversation(value.get<std::string>())};
        if (!value.is_object()) return std::unexpected(failure("expected an object or a string"));
        if (present_value(value, "conversation") != nullptr) return reply_with_conversation(value);
        return reply_with_ids(value);
    }
    static OrderedJson encode(const ChatReply& reply) { return encode_described(reply); }
};

template <>
struct ValueCodec<ChatThread> {
    static Decoded<ChatThread> decode(const Json& value) {
        if (value.is_array()) {
            auto messages = ValueCodec<std::vector<ConversationMessage>>::decode(value);
            if (!messages) return std::unexpected(std::move(messages.error()));
            return ChatThread{.messages = std::move(*messages)};
        }
        if (!value.is_object()) return std::unexpected(failure("expected an array or an object"));
        return decode_described<ChatThread>(value);
    }
    static OrderedJson encode(const ChatThread& thread) { return encode_described(thread); }
};

template <>
struct ValueCodec<ChatListPayload> {
    static Decoded<ChatListPayload> decode(const Json& value) {
        ChatListPayload payload;
        if (value.is_array()) {
            auto conversations = ValueCodec<std::vector<Conversation>>::decode(value);
            if (!conversations) return std::unexpected(std::move(conversations.error()));
            payload.conversations = std::move(*conversations);
            return payload;
        }
        if (!value.is_object()) return std::unexpected(failure("expected an array or an object"));
        ContractReader reader(value);
        reader.defaulted("conversations", payload.conversations);
        if (auto error = reader.take_error()) return std::unexpected(std::move(*error));
        return payload;
    }
    static OrderedJson encode(const ChatListPayload& payload) {
        return OrderedJson{{"conversations", ValueCodec<std::vector<Conversation>>::encode(payload.conversations)}};
    }
};

}  // namespace detail

ChatRole chatRole(const ConversationMessage& message) {
    // Lower-casing ASCII is enough: no other character lower-cases into "user" or "compaction".
    const std::string text = common::ascii_lowercase(message.role);
    if (text == rawValue(ChatRole::user)) return ChatRole::user;
    if (text == rawValue(ChatRole::compaction)) return ChatRole::compaction;
    return ChatRole::assistant;
}

VANTOREL_RECALL_RECORD_JSON(Conversation);
VANTOREL_RECALL_RECORD_JSON(ConversationMessage);
VANTOREL_RECALL_RECORD_JSON(ChatReply);
VANTOREL_RECALL_RECORD_JSON(ChatThread);
VANTOREL_RECALL_RECORD_JSON(ChatListPayload);

}  // namespace vantorel::recall_client
