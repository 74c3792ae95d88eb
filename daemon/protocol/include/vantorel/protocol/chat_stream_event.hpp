// One line of a chat_stream reply: a step of the agent's turn, tagged by "kind". Unlike
// reply data, an event keeps its keys in the fixed order of its kind.
// Threading: plain values, produced and written in order by one turn's connection task.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "vantorel/contract/error_code.hpp"
#include "vantorel/protocol/json_text.hpp"
#include "vantorel/protocol/protocol_error.hpp"

namespace vantorel::protocol {

// Waiting: the request waits for the model, which another request holds.
enum class ProgressPhase { Thinking, Generating, Waiting };
enum class CompactionStrategy { PruneToolResults, DropEarlierTurns, TrimOpening };

[[nodiscard]] std::string_view wire_name(ProgressPhase phase) noexcept;
[[nodiscard]] std::string_view wire_name(CompactionStrategy strategy) noexcept;

struct ChatStreamEvent {
    struct ToolCall {
        std::string name;
        JsonValue args;
    };
    struct ToolResult {
        std::string name;
        std::uint64_t chars = 0;
        bool truncated = false;
        std::uint64_t dropped = 0;
    };
    struct Token {
        std::string text;
    };
    struct Reasoning {
        std::string text;
        std::uint64_t round = 0;
    };
    struct Usage {
        std::uint64_t prompt_tokens = 0;
        std::uint64_t window_tokens = 0;
        std::uint64_t round = 0;
    };
    struct Progress {
        ProgressPhase phase = ProgressPhase::Generating;
        std::uint64_t reasoning_deltas = 0;
        std::uint64_t elapsed_ms = 0;
        std::uint64_t round = 0;
    };
    struct Compaction {
        CompactionStrategy strategy = CompactionStrategy::PruneToolResults;
        std::uint64_t from_round = 0;
        std::uint64_t to_round = 0;
        std::uint64_t tokens_before = 0;
        std::uint64_t tokens_after = 0;
        // The notice's own id within its turn, written last and left out when empty: two
        // notices of one turn can cover the same rounds.
        std::string id;
    };
    struct Started {
        std::string message_id;
        std::string conversation_id;
    };
    struct Done {
        std::string message_id;
        std::string conversation_id;
    };
    struct Error {
        std::string message;
        contract::ErrorCode code = contract::ErrorCode::Failed;
    };
    // The last line of a turn that chat_abort stopped; what it had produced is stored.
    struct Aborted {
        std::string message_id;
        std::string conversation_id;
    };

    // The turn's whole answer, shown instead of the tokens before it (the start of an answer
    // that broke off and was asked for again); the stored reply holds this text.
    struct Answer {
        std::string text;
    };

    using Kind = std::variant<ToolCall, ToolResult, Token, Reasoning, Usage, Progress, Compaction, Started, Done, Error,
                              Aborted, Answer>;
    Kind event;

    // "tool_call", "token", ... as written in the line's first key.
    [[nodiscard]] std::string_view kind_name() const noexcept;
    // The event as one compact JSON line, line feed included.
    [[nodiscard]] std::expected<std::string, ProtocolError> to_ndjson_line() const;
};

}  // namespace vantorel::protocol
