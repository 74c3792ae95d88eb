#include "vantorel/common/json_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "vantorel/common/utf8.hpp"

namespace vantorel::common {
namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";
// Every double of at least this magnitude is whole, and not every whole one is exact.
constexpr double kTwoToThe53 = 9007199254740992.0;

template <class Number>
void append_chars(std::string& out, Number value) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), result.ptr);
}

}  // namespace

void JsonWriter::before_value() {
    if (needs_comma_ && !after_key_) out_.push_back(',');
    after_key_ = false;
}

void JsonWriter::begin_object() {
    before_value();
    out_.push_back('{');
    needs_comma_ = false;
}

void JsonWriter::end_object() {
    out_.push_back('}');
    after_value();
}

void JsonWriter::begin_array() {
    before_value();
    out_.push_back('[');
    needs_comma_ = false;
}

void JsonWriter::end_array() {
    out_.push_back(']');
    after_value();
}

void JsonWriter::key(std::string_view name) {
    string(name);
    out_.push_back(':');
    after_key_ = true;
}

void JsonWriter::string(std::string_view text) {
    if (is_valid_utf8(text)) {
        before_value();
        append_escaped(text);
    } else if (style_.ill_formed_text == IllFormedText::Replaced) {
        before_value();
        append_escaped(decode_utf8_lossy(text));
    } else {
        failed_ = true;
        return;
    }
    after_value();
}

void JsonWriter::append_escaped(std::string_view valid_text) {
    out_.push_back('"');
    // Bytes that need no escape are copied a run at a time.
    std::size_t run = 0;
    for (std::size_t at = 0; at < valid_text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(valid_text[at]);
        const bool escaped =
            byte < 0x20 || byte == '"' || byte == '\\' || (byte == '/' && style_.solidus == Solidus::Escaped);
        if (!escaped) continue;
        out_.append(valid_text.substr(run, at - run));
        run = at + 1;
        switch (byte) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\t':
                out_ += "\\t";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\f':
                out_ += "\\f";
                break;
            case '\r':
                out_ += "\\r";
                break;
            case '/':
                out_ += "\\/";
                break;
            default:
                out_ += "\\u00";
                out_.push_back(kHexDigits[byte >> 4]);
                out_.push_back(kHexDigits[byte & 0x0F]);
        }
    }
    out_.append(valid_text.substr(run));
    out_.push_back('"');
}

void JsonWriter::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
    after_value();
}

void JsonWriter::null() {
    before_value();
    out_ += "null";
    after_value();
}

void JsonWriter::integer(std::int64_t value) {
    before_value();
    append_chars(out_, value);
    after_value();
}

void JsonWriter::integer(std::uint64_t value) {
    before_value();
    append_chars(out_, value);
    after_value();
}

void JsonWriter::number(double value) {
    if (!std::isfinite(value)) {
        if (style_.non_finite == NonFiniteNumber::Refused) {
            failed_ = true;
        } else {
            null();
        }
        return;
    }
    if (style_.double_form == DoubleForm::WholeAsInteger) {
        if (value == std::trunc(value) && std::fabs(value) < kTwoToThe53) {
            integer(static_cast<std::int64_t>(value));
            return;
        }
        before_value();
        fmt::format_to(std::back_inserter(out_), "{}", value);
        after_value();
        return;
    }
    before_value();
    const auto start = out_.size();
    append_chars(out_, value);
    if (style_.double_form == DoubleForm::Fractional && out_.find_first_of(".e", start) == std::string::npos) {
        out_.append(".0");
    }
    after_value();
}

void JsonWriter::number(float value) {
    if (!std::isfinite(value)) {
        number(static_cast<double>(value));
        return;
    }
    before_value();
    append_chars(out_, value);
    after_value();
}

void JsonWriter::value(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::null:
        case Type::discarded:
            null();
            return;
        case Type::boolean:
            boolean(value.get<bool>());
            return;
        case Type::number_integer:
            integer(value.get<std::int64_t>());
            return;
        case Type::number_unsigned:
            integer(value.get<std::uint64_t>());
            return;
        case Type::number_float:
            number(value.get<double>());
            return;
        case Type::string:
            string(value.get_ref<const std::string&>());
            return;
        case Type::binary:
            begin_array();
            for (const auto byte : value.get_binary()) integer(static_cast<std::uint64_t>(byte));
            end_array();
            return;
        case Type::array:
            begin_array();
            for (const auto& element : value) this->value(element);
            end_array();
            return;
        case Type::object:
            begin_object();
            for (const auto& [name, member] : value.items()) {
                key(name);
                this->value(member);
            }
            end_object();
            return;
    }
}

std::string to_compact_json(const nlohmann::json& value) {
    std::string out;
    out.reserve(128);
    JsonWriter(out).value(value);
    return out;
}

namespace {

void append_pretty(std::string& out, const nlohmann::json& value, JsonStyle style, std::size_t depth) {
    const std::string indent((depth + 1) * 2, ' ');
    if (value.is_object() && !value.empty()) {
        out += "{\n";
        bool first = true;
        for (const auto& [name, member] : value.items()) {
            out += first ? "" : ",\n";
            first = false;
            out += indent;
            JsonWriter(out, style).string(name);
            out += " : ";
            append_pretty(out, member, style, depth + 1);
        }
        out += "\n" + std::string(depth * 2, ' ') + "}";
    } else if (value.is_array() && !value.empty()) {
        out += "[\n";
        for (std::size_t i = 0; i < value.size(); ++i) {
            out += (i == 0 ? "" : ",\n") + indent;
            append_pretty(out, value[i], style, depth + 1);
        }
        out += "\n" + std::string(depth * 2, ' ') + "]";
    } else {
        JsonWriter(out, style).value(value);
    }
}

}  // namespace

std::string to_pretty_json(const nlohmann::json& value, JsonStyle style) {
    std::string out;
    append_pretty(out, value, style, 0);
    return out;
}

}  // namespace vantorel::common
