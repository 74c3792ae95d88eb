// The members and elements of a request line that are read before the line's type is
// known, kept as parsed JSON until the field stage converts them, and the conversions
// of one held value to each field kind. Held strings are wiped when released.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/common/secure_buffer.hpp"
#include "vantorel/common/strict_json.hpp"
#include "vantorel/protocol/llm_provider.hpp"
#include "vantorel/protocol/request.hpp"

namespace vantorel::protocol::detail {

struct HeldMember;

struct HeldValue {
    enum class Kind : std::uint8_t { Null, Boolean, Number, String, Array, Object };

    HeldValue() = default;
    HeldValue(HeldValue&&) noexcept = default;
    HeldValue& operator=(HeldValue&&) noexcept = default;
    ~HeldValue();

    Kind kind = Kind::Null;
    bool boolean = false;
    common::JsonNumber number;
    std::string text;
    std::vector<HeldValue> items;
    // In the order written, repeated keys included.
    std::vector<HeldMember> members;
};

struct HeldMember {
    std::string key;
    HeldValue value;
};

// Overwrites every byte the string's storage holds, then empties it.
void wipe(std::string& text) noexcept;

// Whether a message may repeat the strings of the line: not for a line that may carry a secret.
enum class Quoting : std::uint8_t { Shown, Withheld };

// How a message names a value that does not fit: `string "a\"b"` (just "string" when
// withheld), "integer `5`", "floating point `1.5`", "boolean `true`", "null", "sequence" or "map".
[[nodiscard]] std::string describe_unexpected(const HeldValue& value, Quoting quoting);
[[nodiscard]] std::string describe_string(std::string_view text);
[[nodiscard]] std::string describe_number(const common::JsonNumber& number);
// Whether describe_unexpected repeats something the client wrote (a string or a number).
[[nodiscard]] bool description_quotes_line(const HeldValue& value, Quoting quoting) noexcept;

// The shortest decimal form of a double that reads back to it, laid out as "1.0", "0.001",
// "1e20" or "1.5e-7".
[[nodiscard]] std::string format_float(double value);

// A field-stage message, and whether it repeats a value or name taken from the line (such a
// message must never be logged).
struct FieldFault {
    std::string message;
    bool quotes_line = false;
};

// Each reader converts one held value to a field kind or returns the field-stage fault.
template <class T>
using FieldResult = std::expected<T, FieldFault>;

[[nodiscard]] FieldResult<std::string> read_text(HeldValue& value, Quoting quoting);
[[nodiscard]] FieldResult<common::SecureString> read_secret_text(HeldValue& value, Quoting quoting);
[[nodiscard]] FieldResult<bool> read_boolean(HeldValue& value, Quoting quoting);
[[nodiscard]] FieldResult<std::int64_t> read_i64(HeldValue& value, Quoting quoting);
// A count: "usize" in messages.
[[nodiscard]] FieldResult<std::uint64_t> read_count(HeldValue& value, Quoting quoting);
// A byte count: "u64" in messages.
[[nodiscard]] FieldResult<std::uint64_t> read_u64(HeldValue& value, Quoting quoting);
[[nodiscard]] FieldResult<std::uint32_t> read_u32(HeldValue& value, Quoting quoting);
[[nodiscard]] FieldResult<std::uint16_t> read_u16(HeldValue& value, Quoting quoting);
[[nodiscard]] FieldResult<std::vector<std::string>> read_text_list(HeldValue& value, Quoting quoting);
[[nodiscard]] FieldResult<GopReadMode> read_gop_read_mode(HeldValue& value, Quoting quoting);
[[nodiscard]] FieldResult<HistoryScope> read_history_scope(HeldValue& value, Quoting quoting);
[[nodiscard]] FieldResult<LlmProvider> read_llm_provider(HeldValue& value, Quoting quoting);

}  // namespace vantorel::protocol::detail
