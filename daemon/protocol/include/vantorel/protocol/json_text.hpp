// The control protocol's JSON text, written by the common JSON writer. Generic values are nlohmann-json values
// whose objects are maps ordered by key, so every object comes out with its keys in
// ascending UTF-8 byte order. Numbers are written in their shortest round-trip form, a
// non-finite number as null; strings escape only the quotation mark, the backslash and
// control characters, and ill-formed UTF-8 is replaced by U+FFFD so a line is always valid.
// Threading: pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vantorel::protocol {

// The generic JSON value that reply data and tool arguments are carried in.
using JsonValue = nlohmann::json;

void append_json_string(std::string& out, std::string_view text);
void append_json_integer(std::string& out, std::int64_t value);
void append_json_integer(std::string& out, std::uint64_t value);
// Shortest text that reads back to the same 64-bit value; null when not finite.
void append_json_double(std::string& out, double value);
// Shortest text that reads back to the same 32-bit value; null when not finite.
void append_json_float(std::string& out, float value);

// Compact form: no whitespace anywhere.
void append_compact_json(std::string& out, const JsonValue& value);
[[nodiscard]] std::string to_compact_json(const JsonValue& value);
// Indented form of the agent's tool results: a member or element per line, two spaces per
// level, objects in their (ascending) key order, no trailing line break.
[[nodiscard]] std::string to_indented_json(const JsonValue& value);

}  // namespace vantorel::protocol
