#include "vantorel/chat/chat_stream_reducer.hpp"

#include <algorithm>
#include <ranges>

#include <fmt/format.h>

namespace vantorel::chat {
namespace {

using recall_client::ChatStreamEvent;

// The reader keeps every count within the signed range.
std::int64_t count(std::uint64_t value) {
    return static_cast<std::int64_t>(value);
}

std::string next_tool_id(const ChatStreamState& state, const std::string& name) {
    return fmt::format("tool-{}-{}", state.tools.size(), name);
}

void take_ids(const std::string& messageId, const std::string& conversationId, ChatStreamState& state) {
    if (!messageId.empty()) state.messageId = messageId;
    if (!conversationId.empty()) state.conversationId = conversationId;
}

struct Apply {
    ChatStreamState& state;

    void operator()(const ChatStreamEvent::ToolCall& call) const {
        state.progress.reset();
        state.tools.push_back(
            ChatToolCall{next_tool_id(state, call.name), call.name, recall_client::stringifyJSON(&call.args)});
    }
    void operator()(const ChatStreamEvent::ToolResult& result) const {
        // A result belongs to the latest call of its tool still waiting for one.
        auto open = std::ranges::find_if(state.tools | std::views::reverse, [&](const ChatToolCall& call) {
            return call.name == result.name && !call.resultChars;
        });
        if (open != (state.tools | std::views::reverse).end()) {
            open->resultChars = count(result.chars);
            open->truncated = result.truncated;
            open->droppedTokens = count(result.dropped);
            return;
        }
        state.tools.push_back(ChatToolCall{next_tool_id(state, result.name), result.name, "{}", count(result.chars),
                                           result.truncated, count(result.dropped)});
    }
    void operator()(const ChatStreamEvent::Token& token) const {
        state.text += token.text;
        state.progress.reset();
    }
    void operator()(const ChatStreamEvent::Answer& answer) const {
        state.text = answer.text;
        state.progress.reset();
    }
    void operator()(const ChatStreamEvent::Reasoning& reasoning) const {
        if (reasoning.text.empty()) return;
        auto round = std::ranges::find_if(state.reasoning | std::views::reverse, [&](const ChatReasoningRound& entry) {
            return entry.round == count(reasoning.round);
        });
        if (round != (state.reasoning | std::views::reverse).end()) {
            round->text += reasoning.text;
            return;
        }
        state.reasoning.push_back(ChatReasoningRound{count(reasoning.round), reasoning.text});
    }
    void operator()(const ChatStreamEvent::Usage& usage) const {
        state.usage =
            recall_client::ChatContextUsage{count(usage.prompt_tokens), count(usage.window_tokens), count(usage.round)};
    }
    void operator()(const ChatStreamEvent::Started& started) const {
        take_ids(started.message_id, started.conversation_id, state);
    }
    void operator()(const ChatStreamEvent::Progress& progress) const { state.progress = progress; }
    void operator()(const ChatStreamEvent::Compaction& compaction) const {
        auto same = std::ranges::find(state.compactions, compaction.id, &ChatStreamEvent::Compaction::id);
        if (same != state.compactions.end()) {
            *same = compaction;
            return;
        }
        state.compactions.push_back(compaction);
    }
    void operator()(const ChatStreamEvent::Done& done) const {
        state.progress.reset();
        take_ids(done.message_id, done.conversation_id, state);
        state.isFinished = true;
    }
    // A turn stopped by chat_abort ends like a finished one: what the daemon stored of it comes
    // back with the history.
    void operator()(const ChatStreamEvent::Aborted& aborted) const {
        state.progress.reset();
        take_ids(aborted.message_id, aborted.conversation_id, state);
        state.isFinished = true;
    }
    void operator()(const ChatStreamEvent::Error& error) const {
        state.error = recall_client::DaemonRefusal(error.code, error.message);
        state.isFinished = true;
    }
};

}  // namespace

namespace ChatStreamReducer {

void apply(const ChatStreamEvent& event, ChatStreamState& state) {
    std::visit(Apply{state}, event.event);
}

}  // namespace ChatStreamReducer
}  // namespace vantorel::chat
