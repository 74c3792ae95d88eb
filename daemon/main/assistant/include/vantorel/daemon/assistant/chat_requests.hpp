// The conversation requests (chat_list, chat_history, chat_delete) and what the chat turns
// share about stored conversations: the title of a new one and the earlier conversation as
// the messages a turn carries in.
// Threading: the request functions block on the vault and run as vault jobs; the rest are pure.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "vantorel/contract/wire_constants.hpp"
#include "vantorel/daemon/assistant/assistant_state.hpp"
#include "vantorel/daemon/assistant/chat_live_turns.hpp"
#include "vantorel/harness/message.hpp"
#include "vantorel/protocol/request.hpp"
#include "vantorel/protocol/response.hpp"
#include "vantorel/store/core/records.hpp"
#include "vantorel/store/core/vault.hpp"

namespace vantorel::daemon {

// A title keeps this many characters of a longer message.
inline constexpr std::size_t kTitleScalars = 24;

inline constexpr std::string_view kConversationNotFound = "conversation not found";
inline constexpr std::string_view kEmptyMessage = "message must not be empty";
inline constexpr std::string_view kDeleteWhileLive =
    "a turn is still running on this conversation; stop it before deleting";

// A page of at most contract::kChatListPageSize conversations, the most recently updated first, from
// after the request's place when it gives one, as a bare array.
[[nodiscard]] protocol::Response chat_list(store::Vault& vault, const protocol::Request::ChatList& request);
// One conversation with its messages in stored order; the id is taken exactly as sent.
[[nodiscard]] protocol::Response chat_history(store::Vault& vault, std::string_view conversation_id);
// Refused while the conversation has a live turn, whose rows would be written into nothing.
[[nodiscard]] protocol::Response chat_delete(store::Vault& vault, const LiveTurns& live_turns,
                                             std::string_view conversation_id);

// The requests above as replies: the reads wait for a read permit as a task, the delete runs
// on the blocking pool, and chat_abort stops the conversation's live turn, if any.
// Threading: awaited on a runtime thread; `state` must outlive the await.
[[nodiscard]] asio::awaitable<protocol::Response> chat_reply(SharedAssistantState state,
                                                             protocol::Request::ChatList request);
[[nodiscard]] asio::awaitable<protocol::Response> chat_reply(SharedAssistantState state,
                                                             protocol::Request::ChatHistory request);
[[nodiscard]] asio::awaitable<protocol::Response> chat_reply(SharedAssistantState state,
                                                             protocol::Request::ChatDelete request);
[[nodiscard]] asio::awaitable<protocol::Response> chat_reply(SharedAssistantState state,
                                                             protocol::Request::ChatAbort request);

// The creation time of a turn's row `step` milliseconds after the turn's clock, saturating: the
// rows of one turn sort in the order they belong.
[[nodiscard]] std::int64_t row_time_after(std::int64_t clock_ms, std::int64_t step) noexcept;

// The trimmed message, cut to its first 24 characters when it has 25 or more.
[[nodiscard]] std::string title_from_message(std::string_view message);
// The stored messages as the earlier conversation of a turn: user text fenced, compaction
// rows as notes, an assistant row as its replayed tool calls followed by its answer.
[[nodiscard]] std::vector<harness::Message> history_messages(std::span<const store::ConversationMessage> stored);

}  // namespace vantorel::daemon
