// One line of a chat_stream reply: a step of the agent's turn, tagged by "kind" in the line's
// first key. Unlike reply data, an event keeps its keys in the fixed order its description
// lists. A reader never fails on a field: one that is missing or does not read as its type takes
// its fallback, and a line of a kind it does not know is no event.
// Threading: plain values, produced and written in order by one turn's connection task.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include <nlohmann/json.hpp>

#include "vantorel/contract/error_code.hpp"
#include "vantorel/contract/record_description.hpp"

namespace vantorel::contract {

// Waiting: the request waits for the model, which another request holds.
enum class ProgressPhase : std::uint8_t { Thinking, Generating, Waiting };
enum class CompactionStrategy : std::uint8_t { PruneToolResults, DropEarlierTurns, TrimOpening };

[[nodiscard]] std::string_view wire_name(ProgressPhase phase) noexcept;
[[nodiscard]] std::string_view wire_name(CompactionStrategy strategy) noexcept;
// The value a wire name stands for; nothing for a name this build does not know.
[[nodiscard]] std::optional<ProgressPhase> progress_phase_named(std::string_view name) noexcept;
[[nodiscard]] std::optional<CompactionStrategy> compaction_strategy_named(std::string_view name) noexcept;

struct ChatStreamEvent {
    struct ToolCall {
        std::string name;
        nlohmann::json args;
        bool operator==(const ToolCall&) const = default;
    };
    struct ToolResult {
        std::string name;
        std::uint64_t chars = 0;
        bool truncated = false;
        std::uint64_t dropped = 0;
        bool operator==(const ToolResult&) const = default;
    };
    struct Token {
        std::string text;
        bool operator==(const Token&) const = default;
    };
    struct Reasoning {
        std::string text;
        std::uint64_t round = 0;
        bool operator==(const Reasoning&) const = default;
    };
    struct Usage {
        std::uint64_t prompt_tokens = 0;
        std::uint64_t window_tokens = 0;
        std::uint64_t round = 0;
        bool operator==(const Usage&) const = default;
    };
    struct Progress {
        ProgressPhase phase = ProgressPhase::Generating;
        std::uint64_t reasoning_deltas = 0;
        std::uint64_t elapsed_ms = 0;
        std::uint64_t round = 0;
        bool operator==(const Progress&) const = default;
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
        bool operator==(const Compaction&) const = default;
    };
    struct Started {
        std::string message_id;
        std::string conversation_id;
        bool operator==(const Started&) const = default;
    };
    struct Done {
        std::string message_id;
        std::string conversation_id;
        bool operator==(const Done&) const = default;
    };
    // The turn failed or was refused: the daemon's exact text and its code.
    struct Error {
        std::string message;
        ErrorCode code = ErrorCode::Failed;
        bool operator==(const Error&) const = default;
    };
    // The last line of a turn that chat_abort stopped; what it had produced is stored.
    struct Aborted {
        std::string message_id;
        std::string conversation_id;
        bool operator==(const Aborted&) const = default;
    };
    // The turn's whole answer, shown instead of the tokens before it (the start of an answer
    // that broke off and was asked for again); the stored reply holds this text.
    struct Answer {
        std::string text;
        bool operator==(const Answer&) const = default;
    };

    using Kind = std::variant<ToolCall, ToolResult, Token, Reasoning, Usage, Progress, Compaction, Started, Done, Error,
                              Aborted, Answer>;
    Kind event;

    bool operator==(const ChatStreamEvent&) const = default;
};

// "tool_call", "token", ... as written in the line's first key.
[[nodiscard]] std::string_view kind_name(const ChatStreamEvent& event) noexcept;
// The event of a kind named so, with every field empty; nothing for a kind this build does not
// know.
[[nodiscard]] std::optional<ChatStreamEvent> event_of_kind(std::string_view kind);
// done, error and aborted are the last events of a turn.
[[nodiscard]] bool ends_stream(const ChatStreamEvent& event) noexcept;

namespace detail {
template <class Event, class Kind>
struct IsAlternative : std::false_type {};
template <class Event, class... Alternatives>
struct IsAlternative<Event, std::variant<Alternatives...>>
    : std::bool_constant<(std::is_same_v<Event, Alternatives> || ...)> {};
}  // namespace detail

// One of the event's kinds, which the one description below lists.
template <class Event>
concept StreamEventKind = detail::IsAlternative<std::remove_const_t<Event>, ChatStreamEvent::Kind>::value;

// A reader's fallback text for a tool's name.
inline constexpr std::string_view kUnnamedTool = "tool";
// A reader's fallback text for an error line without its message.
inline constexpr std::string_view kChatFailedText = "Chat failed";

template <class Visitor, StreamEventKind Event>
void describe(Visitor& v, Event& e) {
    using E = ChatStreamEvent;
    using T = std::remove_const_t<Event>;
    if constexpr (std::is_same_v<T, E::ToolCall>) {
        v.defaulted("name", e.name, kUnnamedTool);
        v.field("args", e.args);
    } else if constexpr (std::is_same_v<T, E::ToolResult>) {
        v.defaulted("name", e.name, kUnnamedTool);
        v.field("chars", e.chars);
        v.field("truncated", e.truncated);
        v.field("dropped", e.dropped);
    } else if constexpr (std::is_same_v<T, E::Token> || std::is_same_v<T, E::Answer>) {
        v.field("text", e.text);
    } else if constexpr (std::is_same_v<T, E::Reasoning>) {
        v.field("text", e.text);
        v.field("round", e.round);
    } else if constexpr (std::is_same_v<T, E::Usage>) {
        v.field("prompt_tokens", e.prompt_tokens);
        v.field("window_tokens", e.window_tokens);
        v.field("round", e.round);
    } else if constexpr (std::is_same_v<T, E::Progress>) {
        v.field("phase", e.phase);
        v.field("reasoning_deltas", e.reasoning_deltas);
        v.field("elapsed_ms", e.elapsed_ms);
        v.field("round", e.round);
    } else if constexpr (std::is_same_v<T, E::Compaction>) {
        v.field("strategy", e.strategy);
        v.field("from_round", e.from_round);
        // Read after from_round, which is its fallback.
        v.defaulted("to_round", e.to_round, e.from_round);
        v.field("tokens_before", e.tokens_before);
        v.field("tokens_after", e.tokens_after);
        v.unless_empty("id", e.id);
    } else if constexpr (std::is_same_v<T, E::Error>) {
        v.defaulted("message", e.message, kChatFailedText);
        v.field("code", e.code);
    } else {
        // started, done and aborted carry the same two keys.
        v.field("message_id", e.message_id);
        v.field("conversation_id", e.conversation_id);
    }
}

}  // namespace vantorel::contract
