#include "vantorel/protocol/json_text.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "vantorel/common/utf8.hpp"

namespace vantorel::protocol {
namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

void append_escaped_valid_utf8(std::string& out, std::string_view text) {
    out.push_back('"');
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out.push_back(kHexDigits[byte >> 4]);
                    out.push_back(kHexDigits[byte & 0x0F]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

template <class Number>
void append_chars(std::string& out, Number value) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), result.ptr);
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    if (common::is_valid_utf8(text)) {
        append_escaped_valid_utf8(out, text);
    } else {
        append_escaped_valid_utf8(out, common::decode_utf8_lossy(text));
    }
}

void append_json_integer(std::string& out, std::int64_t value) {
    append_chars(out, value);
}

void append_json_integer(std::string& out, std::uint64_t value) {
    append_chars(out, value);
}

void append_json_double(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    append_chars(out, value);
}

void append_json_float(std::string& out, float value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    append_chars(out, value);
}

void append_compact_json(std::string& out, const JsonValue& value) {
    using Type = JsonValue::value_t;
    switch (value.type()) {
        case Type::null:
        case Type::discarded:
            out += "null";
            return;
        case Type::boolean:
            out += value.get<bool>() ? "true" : "false";
            return;
        case Type::number_integer:
            append_json_integer(out, value.get<std::int64_t>());
            return;
        case Type::number_unsigned:
            append_json_integer(out, value.get<std::uint64_t>());
            return;
        case Type::number_float:
            append_json_double(out, value.get<double>());
            return;
        case Type::string:
            append_json_string(out, value.get_ref<const std::string&>());
            return;
        case Type::binary: {
            out.push_back('[');
            bool first = true;
            for (const auto byte : value.get_binary()) {
                if (!first) out.push_back(',');
                first = false;
                append_json_integer(out, static_cast<std::uint64_t>(byte));
            }
            out.push_back(']');
            return;
        }
        case Type::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& element : value) {
                if (!first) out.push_back(',');
                first = false;
                append_compact_json(out, element);
            }
            out.push_back(']');
            return;
        }
        case Type::object: {
            out.push_back('{');
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first) out.push_back(',');
                first = false;
                append_json_string(out, key);
                out.push_back(':');
                append_compact_json(out, member);
            }
            out.push_back('}');
            return;
        }
    }
}

std::string to_compact_json(const JsonValue& value) {
    std::string out;
    out.reserve(128);
    append_compact_json(out, value);
    return out;
}

}  // namespace vantorel::protocol
