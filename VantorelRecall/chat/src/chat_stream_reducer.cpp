#include "vantorel/chat/chat_stream_reducer.hpp"

#include <algorithm>
#include <ranges>

#include <fmt/format.h>

namespace vantorel::chat {
namespace {

using recall_client::ChatStreamEvent;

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
        state.tools.push_back(ChatToolCall{next_tool_id(state, call.name), call.name, call.argsJSON});
    }
    void operator()(const ChatStreamEvent::ToolResult& result) const {
        // A result belongs to the latest call of its tool still waiting for one.
        auto open = std::ranges::find_if(state.tools | std::views::reverse, [&](const ChatToolCall& call) {
            return call.name == result.name && !call.resultChars;
        });
        if (open != (state.tools | std::views::reverse).end()) {
            open->resultChars = result.chars;
            open->truncated = result.truncated;
            open->droppedTokens = result.dropped;
            return;
        }
        state.tools.push_back(ChatToolCall{next_tool_id(state, result.name), result.name, "{}", result.chars,
                                           result.truncated, result.dropped});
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
            return entry.round == reasoning.round;
        });
        if (round != (state.reasoning | std::views::reverse).end()) {
            round->text += reasoning.text;
            return;
        }
        state.reasoning.push_back(ChatReasoningRound{reasoning.round, reasoning.text});
    }
    void operator()(const ChatStreamEvent::Usage& usage) const { state.usage = usage.usage; }
    void operator()(const ChatStreamEvent::Started& started) const {
        take_ids(started.messageId, started.conversationId, state);
    }
    void operator()(const ChatStreamEvent::Progress& progress) const { state.progress = progress.progress; }
    void operator()(const ChatStreamEvent::Compaction& compaction) const {
        auto same =
            std::ranges::find(state.compactions, compaction.notice.id, &recall_client::ChatCompactionNotice::id);
        if (same != state.compactions.end()) {
            *same = compaction.notice;
            return;
        }
        state.compactions.push_back(compaction.notice);
    }
    void operator()(const ChatStreamEvent::Done& done) const {
        state.progress.reset();
        take_ids(done.messageId, done.conversationId, state);
        state.isFinished = true;
    }
    // A turn stopped by chat_abort ends like a finished one: what the daemon stored of it comes
    // back with the history.
    void operator()(const ChatStreamEvent::Aborted& aborted) const {
        state.progress.reset();
        take_ids(aborted.messageId, aborted.conversationId, state);
        state.isFinished = true;
    }
    void operator()(const ChatStreamEvent::Error& error) const {
        state.error = error.refusal;
        state.isFinished = true;
    }
};

}  // namespace

namespace ChatStreamReducer {

void apply(const ChatStreamEvent& event, ChatStreamState& state) {
    std::visit(Apply{state}, event.value);
}

}  // namespace ChatStreamReducer
}  // namespace vantorel::chat
