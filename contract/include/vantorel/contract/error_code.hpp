// The kind of a failure as it crosses the socket, beside its text: a failed reply is
// {"protocol_version", "ok", "error", "error_code"} and a chat stream's error line
// {"kind", "message", "code"}. A client branches on the code and shows the text as it came;
// a code it does not know, or none (an older daemon), is `Failed`.
// Threading: pure functions and constants.
#pragma once

#include <cstdint>
#include <string_view>

namespace vantorel::contract {

enum class ErrorCode : std::uint8_t {
    // Every failure no client acts on by its kind.
    Failed,
    // No language model can answer: no assistant source is set up, or none of its models is.
    NotConfigured,
    // A timeline listing passes what one reply can carry; the command-line client then asks for
    // it in smaller pages.
    TimelineTooLong,
};

[[nodiscard]] std::string_view wire_name(ErrorCode code) noexcept;
// The code a wire name stands for; `Failed` for a name this build does not know.
[[nodiscard]] ErrorCode error_code_named(std::string_view name) noexcept;

// What Ask, chat send and the chat stream tell the user when no language model can be used.
inline constexpr std::string_view kNotConfiguredText =
    "The language model is not configured. Open Settings to connect Ollama or an OpenAI-compatible endpoint.";

// What a timeline listing too long for one reply is refused with.
inline constexpr std::string_view kTimelineTooLongText =
    "the timeline holds more moments than one reply can carry: ask for them a page at a time "
    "(timeline_list with limit and before_ms) or from a later time on (timeline_since with since_ms)";

}  // namespace vantorel::contract
