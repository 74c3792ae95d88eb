// One line of a chat stream as the application reads it, and the decoder that turns a line
// into an event. Apart from malformed JSON and malformed envelopes the decoder never fails:
// every field has a default, and a kind it does not know is no event.
// Threading: pure functions and plain values; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "vantorel/recall_client/chat_records.hpp"
#include "vantorel/recall_client/daemon_client_error.hpp"
#include "vantorel/recall_client/daemon_refusal.hpp"

namespace vantorel::recall_client {

struct ChatStreamEvent {
    struct ToolCall {
        std::string name;
        std::string argsJSON;
        bool operator==(const ToolCall&) const = default;
    };
    struct ToolResult {
        std::string name;
        std::int64_t chars = 0;
        bool truncated = false;
        std::int64_t dropped = 0;
        bool operator==(const ToolResult&) const = default;
    };
    struct Token {
        std::string text;
        bool operator==(const Token&) const = default;
    };
    struct Reasoning {
        std::string text;
        std::int64_t round = 0;
        bool operator==(const Reasoning&) const = default;
    };
    struct Usage {
        ChatContextUsage usage;
        bool operator==(const Usage&) const = default;
    };
    struct Started {
        std::string messageId;
        std::string conversationId;
        bool operator==(const Started&) const = default;
    };
    struct Progress {
        ChatProgress progress;
        bool operator==(const Progress&) const = default;
    };
    struct Compaction {
        ChatCompactionNotice notice;
        bool operator==(const Compaction&) const = default;
    };
    struct Done {
        std::string messageId;
        std::string conversationId;
        bool operator==(const Done&) const = default;
    };
    // The turn failed or was refused: the daemon's text and code.
    struct Error {
        DaemonRefusal refusal;
        bool operator==(const Error&) const = default;
    };
    // The turn was stopped by chat_abort; what it had produced is stored as an aborted reply.
    struct Aborted {
        std::string messageId;
        std::string conversationId;
        bool operator==(const Aborted&) const = default;
    };

    // The reply's whole answer, shown instead of the text the tokens before it gave: they were
    // the start of an answer that broke off, and the daemon asked again.
    struct Answer {
        std::string text;
        bool operator==(const Answer&) const = default;
    };

    std::variant<ToolCall, ToolResult, Token, Reasoning, Usage, Started, Progress, Compaction, Done, Error, Aborted,
                 Answer>
        value;

    // done, error and aborted are the last events of a turn.
    [[nodiscard]] bool endsStream() const noexcept {
        return std::holds_alternative<Done>(value) || std::holds_alternative<Error>(value) ||
               std::holds_alternative<Aborted>(value);
    }
    bool operator==(const ChatStreamEvent&) const = default;
};

namespace ChatStreamEventDecoder {

// One stream line, with or without its line ending. Nothing for a blank line or a kind this
// version does not know.
[[nodiscard]] ClientResult<std::optional<ChatStreamEvent>> decode(std::string_view line);

}  // namespace ChatStreamEventDecoder

// Lenient readers shared by the chat records (members are found with common::json_member).
// A JSON number (fractions cut toward zero), a boolean (1 or 0) or a text of decimal digits
// with an optional sign that fits 64 bits; nothing for anything else.
[[nodiscard]] std::optional<std::int64_t> intValue(const nlohmann::json* value);
// "{}" for nothing or null; a text that is itself a JSON object or array, unchanged; an object
// or array as compact JSON with sorted keys; any other value as {"value": its text form}.
[[nodiscard]] std::string stringifyJSON(const nlohmann::json* value);
// The bytes without leading and trailing line feeds, carriage returns and spaces.
[[nodiscard]] std::string_view trimmingASCIINewlines(std::string_view bytes) noexcept;

}  // namespace vantorel::recall_client
