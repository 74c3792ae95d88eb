#include "vantorel/recall_client/chat_records.hpp"

#include "field_codec.hpp"

#include "vantorel/common/ascii_case.hpp"

namespace vantorel::recall_client {
namespace detail {

struct NestedConversation {
    std::string id;
};

template <>
struct RecordFields<NestedConversation> {
    static const auto& fields() {
        static const auto list = std::tuple{Required{"id", &NestedConversation::id}};
        return list;
    }
};

// A text under `key` when present and not null; a value of another type fails.
Decoded<std::optional<std::string>> optional_text(const Json& object, std::string_view key) {
    const Json* value = present_value(object, key);
    if (value == nullptr) return std::nullopt;
    auto text = ValueCodec<std::string>::decode(*value);
    if (!text) return std::unexpected(at_key(key, std::move(text.error())));
    return std::move(*text);
}

// A flag under `key` when present and not null, false otherwise; a value of another type fails.
Decoded<bool> defaulted_flag(const Json& object, std::string_view key) {
    const Json* value = present_value(object, key);
    if (value == nullptr) return false;
    auto flag = ValueCodec<bool>::decode(*value);
    if (!flag) return std::unexpected(at_key(key, std::move(flag.error())));
    return *flag;
}

// The conversation and message ids in one of their shapes, without model_missing.
Decoded<ChatSendResult> send_ids(const Json& value) {
    if (const Json* nested = present_value(value, "conversation")) {
        auto conversation = ValueCodec<NestedConversation>::decode(*nested);
        if (!conversation) return std::unexpected(at_key("conversation", std::move(conversation.error())));
        auto assistant = optional_text(value, "assistant_message_id");
        if (!assistant) return std::unexpected(std::move(assistant.error()));
        if (*assistant) return ChatSendResult{std::move(conversation->id), std::move(*assistant)};
        auto message = optional_text(value, "message_id");
        if (!message) return std::unexpected(std::move(message.error()));
        return ChatSendResult{std::move(conversation->id), std::move(*message)};
    }
    for (const std::string_view key : {"conversation_id", "id"}) {
        auto conversation = optional_text(value, key);
        if (!conversation) return std::unexpected(std::move(conversation.error()));
        if (!*conversation) continue;
        auto message = optional_text(value, "message_id");
        if (!message) return std::unexpected(std::move(message.error()));
        return ChatSendResult{std::move(**conversation), std::move(*message)};
    }
    return std::unexpected(failure("ChatSend is missing conversation_id"));
}

template <>
struct ValueCodec<ChatSendResult> {
    static Decoded<ChatSendResult> decode(const Json& value) {
        if (value.is_string()) return ChatSendResult{value.get<std::string>(), std::nullopt};
        if (!value.is_object()) return std::unexpected(failure("expected an object or a string"));
        auto result = send_ids(value);
        if (!result) return result;
        auto missing = defaulted_flag(value, "model_missing");
        if (!missing) return std::unexpected(std::move(missing.error()));
        result->modelMissing = *missing;
        return result;
    }
    static OrderedJson encode(const ChatSendResult& result) {
        OrderedJson out{{"conversation_id", result.conversationId}};
        if (result.messageId) out["message_id"] = *result.messageId;
        if (result.modelMissing) out["model_missing"] = true;
        return out;
    }
};

// A bare list of Item, or an object whose `key` holds one (missing or null: no items).
template <class Item>
Decoded<std::vector<Item>> list_payload(const Json& value, std::string_view key) {
    if (value.is_array()) return ValueCodec<std::vector<Item>>::decode(value);
    if (!value.is_object()) return std::unexpected(failure("expected an array or an object"));
    const Json* list = present_value(value, key);
    if (list == nullptr) return std::vector<Item>{};
    auto items = ValueCodec<std::vector<Item>>::decode(*list);
    if (!items) return std::unexpected(at_key(key, std::move(items.error())));
    return items;
}

template <>
struct ValueCodec<ChatListPayload> {
    static Decoded<ChatListPayload> decode(const Json& value) {
        auto conversations = list_payload<Conversation>(value, "conversations");
        if (!conversations) return std::unexpected(std::move(conversations.error()));
        return ChatListPayload{std::move(*conversations)};
    }
    static OrderedJson encode(const ChatListPayload& payload) {
        return OrderedJson{{"conversations", ValueCodec<std::vector<Conversation>>::encode(payload.conversations)}};
    }
};

template <>
struct ValueCodec<ChatHistoryPayload> {
    static Decoded<ChatHistoryPayload> decode(const Json& value) {
        auto messages = list_payload<ConversationMessage>(value, "messages");
        if (!messages) return std::unexpected(std::move(messages.error()));
        return ChatHistoryPayload{std::move(*messages)};
    }
    static OrderedJson encode(const ChatHistoryPayload& payload) {
        return OrderedJson{{"messages", ValueCodec<std::vector<ConversationMessage>>::encode(payload.messages)}};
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
VANTOREL_RECALL_RECORD_JSON(ChatSendResult);
VANTOREL_RECALL_RECORD_JSON(ChatListPayload);
VANTOREL_RECALL_RECORD_JSON(ChatHistoryPayload);

}  // namespace vantorel::recall_client
