// The pieces of an assistant reply that the chat views show beside its text: one tool call
// with its result size, and the reasoning of one agent round.
// Threading: plain values; safe to copy between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vantorel::chat {

struct ChatToolCall {
    // "tool-<n>-<name>" for calls seen in a stream, the stored id or "log-<index>-<name>" for
    // calls read from a stored tool log.
    std::string id;
    std::string name;
    std::string argsJSON = "{}";
    std::optional<std::int64_t> resultChars;  // none until the result has arrived
    bool truncated = false;
    std::int64_t droppedTokens = 0;

    bool operator==(const ChatToolCall&) const = default;
};

struct ChatReasoningRound {
    std::int64_t round = 0;
    std::string text;

    bool operator==(const ChatReasoningRound&) const = default;
};

}  // namespace vantorel::chat
