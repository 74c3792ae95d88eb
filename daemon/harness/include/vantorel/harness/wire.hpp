// The text protocol of model replies: a tool call ("TOOL <name>" and "ARGS <one JSON object>")
// or a final answer ("FINAL <answer>"), keywords in any ASCII case, prose and code fences
// allowed around them. `classify` reads a finished reply; `AnswerGate` decides, while a reply
// streams, whether its pieces are answer text the user may see.
// Threading: the free functions are pure and safe from any thread; a gate belongs to one round.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantorel::harness {

struct ToolCall {
    // As written after the keyword, white space inside kept.
    std::string name;
    nlohmann::json args;
    bool operator==(const ToolCall&) const = default;
};

// A TOOL line whose arguments cannot be read.
struct MalformedCall {
    std::string name;
    std::string error;
    bool operator==(const MalformedCall&) const = default;
};

namespace reply {
struct Final {
    std::string answer;
    bool operator==(const Final&) const = default;
};
struct Empty {
    bool operator==(const Empty&) const = default;
};
}  // namespace reply

using Reply = std::variant<reply::Final, ToolCall, reply::Empty, MalformedCall>;
using ToolCallParse = std::variant<std::monostate, ToolCall, MalformedCall>;

// The rest after a keyword given in upper case and the separators (space, tab, CR, LF, colon)
// that follow it; none unless the keyword ends the text or is followed by white space or a colon.
[[nodiscard]] std::optional<std::string_view> strip_keyword(std::string_view text, std::string_view keyword);
[[nodiscard]] std::optional<std::string> parse_final(std::string_view reply);
[[nodiscard]] ToolCallParse parse_tool_call(std::string_view reply);
// From the first "{" through its matching "}", quotes and backslash escapes respected.
[[nodiscard]] std::optional<std::string_view> extract_json_object(std::string_view text);
[[nodiscard]] Reply classify(std::string_view reply);

// The runner's correction note after a malformed call. The name is model-made text that lands
// in the runner's own voice, so only a short, single-line head of it is quoted.
[[nodiscard]] std::string malformed_note(const MalformedCall& call);

// What the user has still to be shown of a round's answer once the round is over.
struct UnseenAnswer {
    std::string text;
    // The text is the whole answer, to be shown instead of what streamed.
    bool replaces = false;
    bool operator==(const UnseenAnswer&) const = default;
};

class AnswerGate {
public:
    enum class Mode : std::uint8_t { Undecided, Streaming, Suppressed };

    // Zero or one piece of answer text to stream.
    [[nodiscard]] std::vector<std::string> push(std::string_view delta);
    // After the round, with the answer `classify` found: the part of it the user has not been
    // shown. That is the whole answer when none of it was streamed (a short reply, or one that
    // began like a TOOL line), and the rest when the stream stopped short of the reply (it broke
    // off and the reply came whole from another attempt). Nothing when all of it was shown. When
    // what was shown is not the start of the answer (a retry answered afresh), the whole answer,
    // which replaces what streamed.
    [[nodiscard]] std::optional<UnseenAnswer> unseen_answer(std::string_view answer) const;

    [[nodiscard]] Mode mode() const noexcept { return mode_; }
    [[nodiscard]] bool emitted() const noexcept { return emitted_; }

private:
    [[nodiscard]] std::vector<std::string> gate(std::string_view delta);

    // Held back while the mode is Undecided; empty afterwards.
    std::string buffer_;
    // Every piece handed out, joined.
    std::string streamed_;
    bool emitted_ = false;
    // Moves only from Undecided, never back.
    Mode mode_ = Mode::Undecided;
};

}  // namespace vantorel::harness
