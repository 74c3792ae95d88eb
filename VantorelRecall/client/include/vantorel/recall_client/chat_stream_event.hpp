// The decoder that turns a line of a chat stream into the contract's event. Apart from
// malformed JSON and malformed envelopes it never fails: every field has a fallback, and a kind
// it does not know is no event.
// Threading: pure functions and plain values; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "vantorel/contract/chat_stream_event.hpp"
#include "vantorel/recall_client/daemon_client_error.hpp"

namespace vantorel::recall_client {

using contract::ChatStreamEvent;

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
