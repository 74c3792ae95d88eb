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

// How a message names a value that does not fit: `string "a\"b"`, "integer `5`",
// "floating point `1.5`", "boolean `true`", "null", "sequence" or "map".
[[nodiscard]] std::string describe_unexpected(const HeldValue& value);
[[nodiscard]] std::string describe_string(std::string_view text);
[[nodiscard]] std::string describe_number(const common::JsonNumber& number);

// The shortest decimal form of a double that reads back to it, laid out as "1.0", "0.001",
// "1e20" or "1.5e-7".
[[nodiscard]] std::string format_float(double value);

// Each reader converts one held value to a field kind or returns the field-stage message.
template <class T>
using FieldResult = std::expected<T, std::string>;

[[nodiscard]] FieldResult<std::string> read_text(HeldValue& value);
[[nodiscard]] FieldResult<common::SecureString> read_secret_text(HeldValue& value);
[[nodiscard]] FieldResult<bool> read_boolean(HeldValue& value);
[[nodiscard]] FieldResult<std::int64_t> read_i64(HeldValue& value);
// A count: "usize" in messages.
[[nodiscard]] FieldResult<std::uint64_t> read_count(HeldValue& value);
// A byte count: "u64" in messages.
[[nodiscard]] FieldResult<std::uint64_t> read_u64(HeldValue& value);
[[nodiscard]] FieldResult<std::uint32_t> read_u32(HeldValue& value);
[[nodiscard]] FieldResult<std::uint16_t> read_u16(HeldValue& value);
[[nodiscard]] FieldResult<std::vector<std::string>> read_text_list(HeldValue& value);
[[nodiscard]] FieldResult<GopReadMode> read_gop_read_mode(HeldValue& value);
[[nodiscard]] FieldResult<HistoryScope> read_history_scope(HeldValue& value);
[[nodiscard]] FieldResult<LlmProvider> read_llm_provider(HeldValue& value);

}  // namespace vantorel::protocol::detail
