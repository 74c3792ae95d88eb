// The live state of one streamed reply and the reducer that folds each stream event into it.
// The reducer is the only code that changes the state while a reply streams; it never fails and
// does not look at whether the turn has ended (the client stops reading after done or error).
// Threading: pure; the chat model owns its state and applies events on its own thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vantorel/chat/chat_tool_call.hpp"
#include "vantorel/recall_client/chat_records.hpp"
#include "vantorel/recall_client/chat_stream_event.hpp"
#include "vantorel/recall_client/daemon_refusal.hpp"

namespace vantorel::chat {

struct ChatStreamState {
    std::string text;
    std::vector<ChatToolCall> tools;            // in the order first seen
    std::vector<ChatReasoningRound> reasoning;  // one entry per round, in the order first seen
    std::optional<std::string> conversationId;
    std::optional<std::string> messageId;
    // How the turn failed or was refused: the daemon's text, shown as it is, and its kind.
    std::optional<recall_client::DaemonRefusal> error;
    bool isFinished = false;
    std::optional<recall_client::ChatContextUsage> usage;  // the latest report
    std::vector<recall_client::ChatCompactionNotice> compactions;
    std::optional<recall_client::ChatProgress> progress;  // cleared when output arrives

    bool operator==(const ChatStreamState&) const = default;
};

namespace ChatStreamReducer {

void apply(const recall_client::ChatStreamEvent& event, ChatStreamState& state);

}  // namespace ChatStreamReducer
}  // namespace vantorel::chat
