#include "request_held_value.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <span>
#include <type_traits>
#include <utility>

#include <fmt/format.h>
#include <sodium.h>

#include "request_names.hpp"

namespace vantorel::protocol::detail {
namespace {

constexpr std::array<std::string_view, 2> kGopReadModeNames{"poster", "exact"};
constexpr std::array<std::string_view, 3> kHistoryScopeNames{"last_hour", "today", "all"};

std::unexpected<FieldFault> invalid_type(const HeldValue& value, Quoting quoting, std::string_view expected) {
    constexpr std::string_view kLead = "invalid type: ";
    constexpr std::string_view kMiddle = ", expected ";
    std::string found = describe_unexpected(value, quoting);
    std::string message;
    message.reserve(kLead.size() + found.size() + kMiddle.size() + expected.size());
    message.append(kLead).append(found).append(kMiddle).append(expected);
    wipe(found);
    return std::unexpected(FieldFault{std::move(message), description_quotes_line(value, quoting)});
}

std::unexpected<FieldFault> invalid_value(auto integer, std::string_view word) {
    return std::unexpected(FieldFault{fmt::format("invalid value: integer `{}`, expected {}", integer, word), true});
}

template <class Int>
FieldResult<Int> read_integer(const HeldValue& value, Quoting quoting, std::string_view word) {
    if (value.kind != HeldValue::Kind::Number) return invalid_type(value, quoting, word);
    if (const auto* unsigned_value = std::get_if<std::uint64_t>(&value.number)) {
        if (*unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
            return static_cast<Int>(*unsigned_value);
        }
        return invalid_value(*unsigned_value, word);
    }
    if (const auto* signed_value = std::get_if<std::int64_t>(&value.number)) {
        if constexpr (std::is_signed_v<Int>) {
            return static_cast<Int>(*signed_value);
        } else {
            return invalid_value(*signed_value, word);
        }
    }
    return invalid_type(value, quoting, word);
}

// A unit-only enum written as its name, or as a map of one member whose key is the name
// and whose value is null or an empty map.
template <class Enum, std::size_t N>
FieldResult<Enum> read_unit_variant(const HeldValue& value, Quoting quoting,
                                    const std::array<std::string_view, N>& names) {
    const auto by_name = [&names](std::string_view name) -> FieldResult<Enum> {
        for (std::size_t i = 0; i < N; ++i) {
            if (names[i] == name) return static_cast<Enum>(i);
        }
        return std::unexpected(
            FieldFault{fmt::format("unknown variant `{}`, expected {}", name, expected_one_of(names)), true});
    };
    switch (value.kind) {
        case HeldValue::Kind::String:
            return by_name(value.text);
        case HeldValue::Kind::Object: {
            if (value.members.size() != 1) {
                return std::unexpected(FieldFault{"invalid value: map, expected map with a single key"});
            }
            const HeldMember& only = value.members.front();
            auto variant = by_name(only.key);
            if (!variant) return variant;
            const bool unit = only.value.kind == HeldValue::Kind::Null ||
                              (only.value.kind == HeldValue::Kind::Object && only.value.members.empty());
            if (!unit) return invalid_type(only.value, quoting, "unit");
            return variant;
        }
        default:
            return invalid_type(value, quoting, "string or map");
    }
}

}  // namespace

HeldValue::~HeldValue() {
    wipe(text);
}

void wipe(std::string& text) noexcept {
    text.resize(text.capacity());
    sodium_memzero(text.data(), text.size());
    text.clear();
}

std::string describe_string(std::string_view text) {
    // The text may be a secret: size the result first so that no partial copy is left
    // behind in memory released by a reallocation.
    std::string out;
    const auto escape = [&text](auto&& emit) {
        emit(std::string_view("string \""));
        std::array<char, 16> code{};
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            switch (byte) {
                case '"':
                    emit(std::string_view("\\\""));
                    continue;
                case '\\':
                    emit(std::string_view("\\\\"));
                    continue;
                case '\n':
                    emit(std::string_view("\\n"));
                    continue;
                case '\r':
                    emit(std::string_view("\\r"));
                    continue;
                case '\t':
                    emit(std::string_view("\\t"));
                    continue;
                case '\0':
                    emit(std::string_view("\\0"));
                    continue;
                default:
                    break;
            }
            std::uint32_t control = 0x100;
            if (byte < 0x20 || byte == 0x7F) {
                control = byte;
            } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
                // U+0080 to U+009F, the C1 controls.
                control = static_cast<unsigned char>(text[++i]);
            }
            if (control == 0x100) {
                emit(text.substr(i, 1));
                continue;
            }
            const auto written = fmt::format_to_n(code.data(), code.size(), "\\u{{{:x}}}", control);
            emit(std::string_view(code.data(), written.size));
        }
        emit(std::string_view("\""));
    };
    std::size_t size = 0;
    escape([&size](std::string_view piece) { size += piece.size(); });
    out.reserve(size);
    escape([&out](std::string_view piece) { out.append(piece); });
    return out;
}

std::string describe_number(const common::JsonNumber& number) {
    if (const auto* value = std::get_if<double>(&number))
        return fmt::format("floating point `{}`", format_float(*value));
    return std::visit([](auto value) { return fmt::format("integer `{}`", value); }, number);
}

bool description_quotes_line(const HeldValue& value, Quoting quoting) noexcept {
    return value.kind == HeldValue::Kind::Number ||
           (value.kind == HeldValue::Kind::String && quoting == Quoting::Shown);
}

std::string describe_unexpected(const HeldValue& value, Quoting quoting) {
    switch (value.kind) {
        case HeldValue::Kind::Null:
            return "null";
        case HeldValue::Kind::Boolean:
            return value.boolean ? "boolean `true`" : "boolean `false`";
        case HeldValue::Kind::Number:
            return describe_number(value.number);
        case HeldValue::Kind::String:
            return quoting == Quoting::Shown ? describe_string(value.text) : std::string("string");
        case HeldValue::Kind::Array:
            return "sequence";
        case HeldValue::Kind::Object:
            return "map";
    }
    return "map";
}

std::string format_float(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::string out = std::signbit(value) ? "-" : "";
    if (value == 0) return out + "0.0";

    // Shortest round-trip digits and the decimal exponent of the first one.
    std::array<char, 64> buffer{};
    const auto written =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value), std::chars_format::scientific);
    const std::string_view scientific(buffer.data(), static_cast<std::size_t>(written.ptr - buffer.data()));
    const std::size_t e_at = scientific.find('e');
    std::string digits;
    for (const char c : scientific.substr(0, e_at)) {
        if (c != '.') digits.push_back(c);
    }
    int exponent = 0;
    const std::string_view exponent_text = scientific.substr(e_at + 1);
    std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);

    const int length = static_cast<int>(digits.size());
    // The value is 0.digits times ten to the power of point.
    const int point = exponent + 1;
    if (point >= length && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(point - length), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out += digits.front();
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        fmt::format_to(std::back_inserter(out), "e{}", point - 1);
    }
    return out;
}

FieldResult<std::string> read_text(HeldValue& value, Quoting quoting) {
    if (value.kind != HeldValue::Kind::String) return invalid_type(value, quoting, "a string");
    return std::move(value.text);
}

FieldResult<common::SecureString> read_secret_text(HeldValue& value, Quoting quoting) {
    if (value.kind != HeldValue::Kind::String) return invalid_type(value, quoting, "a string");
    return common::SecureString::take_from(value.text);
}

FieldResult<bool> read_boolean(HeldValue& value, Quoting quoting) {
    if (value.kind != HeldValue::Kind::Boolean) return invalid_type(value, quoting, "a boolean");
    return value.boolean;
}

FieldResult<std::int64_t> read_i64(HeldValue& value, Quoting quoting) {
    return read_integer<std::int64_t>(value, quoting, "i64");
}
FieldResult<std::uint64_t> read_count(HeldValue& value, Quoting quoting) {
    return read_integer<std::uint64_t>(value, quoting, "usize");
}
FieldResult<std::uint64_t> read_u64(HeldValue& value, Quoting quoting) {
    return read_integer<std::uint64_t>(value, quoting, "u64");
}
FieldResult<std::uint32_t> read_u32(HeldValue& value, Quoting quoting) {
    return read_integer<std::uint32_t>(value, quoting, "u32");
}
FieldResult<std::uint16_t> read_u16(HeldValue& value, Quoting quoting) {
    return read_integer<std::uint16_t>(value, quoting, "u16");
}

FieldResult<std::vector<std::string>> read_text_list(HeldValue& value, Quoting quoting) {
    if (value.kind != HeldValue::Kind::Array) return invalid_type(value, quoting, "a sequence");
    std::vector<std::string> texts;
    texts.reserve(value.items.size());
    for (HeldValue& item : value.items) {
        auto text = read_text(item, quoting);
        if (!text) return std::unexpected(std::move(text.error()));
        texts.push_back(std::move(*text));
    }
    return texts;
}

FieldResult<GopReadMode> read_gop_read_mode(HeldValue& value, Quoting quoting) {
    return read_unit_variant<GopReadMode>(value, quoting, kGopReadModeNames);
}

FieldResult<HistoryScope> read_history_scope(HeldValue& value, Quoting quoting) {
    return read_unit_variant<HistoryScope>(value, quoting, kHistoryScopeNames);
}

FieldResult<LlmProvider> read_llm_provider(HeldValue& value, Quoting quoting) {
    if (value.kind != HeldValue::Kind::String) return invalid_type(value, quoting, "a string");
    return LlmProvider::from_json_name(value.text);
}

}  // namespace vantorel::protocol::detail

namespace vantorel::protocol {

std::string_view history_scope_name(HistoryScope scope) noexcept {
    return detail::kHistoryScopeNames[static_cast<std::size_t>(scope)];
}

}  // namespace vantorel::protocol
