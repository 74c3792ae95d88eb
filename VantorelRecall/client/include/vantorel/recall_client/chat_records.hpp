// The application's chat records: stored conversations and messages, a conversation's history,
// the reply to a sent message (the contract's, whose readers also take the older shapes:
// a history as a bare list of messages; a reply as the conversation's id alone, or as
// "conversation_id" or "id" beside "message_id", or with "message_id" in place of
// "assistant_message_id"), the conversation list, and the pieces of a streamed reply (context
// usage, progress, compaction notices). Decoding: record_json.hpp.
// Threading: plain values; copied from the client's worker thread to the interface.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantorel/contract/chat_records.hpp"
#include "vantorel/contract/chat_stream_event.hpp"
#include "vantorel/recall_client/wire_names.hpp"

namespace vantorel::recall_client {

// Built strictly from its texts by fromRawValue; a stored message's text by chatRole().
enum class ChatRole : std::uint8_t { user, assistant, compaction };

template <>
struct WireNames<ChatRole> {
    static constexpr std::array<std::pair<ChatRole, std::string_view>, 3> table{{
        {ChatRole::user, "user"},
        {ChatRole::assistant, "assistant"},
        {ChatRole::compaction, "compaction"},
    }};
};

using contract::ChatReply;
using contract::ChatThread;
using contract::Conversation;
using contract::ConversationMessage;

// A message's role as the application reads it: lower-cased, anything but "user" and
// "compaction" is an assistant's.
[[nodiscard]] ChatRole chatRole(const ConversationMessage& message);

// The data of chat_list: a bare list, or an object whose "conversations" holds it.
struct ChatListPayload {
    std::vector<Conversation> conversations;

    bool operator==(const ChatListPayload&) const = default;
};

struct ChatContextUsage {
    std::int64_t promptTokens = 0;
    std::int64_t windowTokens = 0;
    std::int64_t round = 0;

    bool operator==(const ChatContextUsage&) const = default;
};

// A reply's progress and compaction notices are the stream's own events, kept as they came.
using ChatProgress = contract::ChatStreamEvent::Progress;
using ChatCompactionNotice = contract::ChatStreamEvent::Compaction;

}  // namespace vantorel::recall_client
