#include "vantorel/protocol/json_text.hpp"

#include "vantorel/common/json_writer.hpp"

// The protocol writes in the common writer's default style: the solidus as it is, ill-formed
// UTF-8 replaced, a non-finite number as null, numbers in their shortest round-trip form.
namespace vantorel::protocol {

void append_json_string(std::string& out, std::string_view text) {
    common::JsonWriter(out).string(text);
}

void append_json_integer(std::string& out, std::int64_t value) {
    common::JsonWriter(out).integer(value);
}

void append_json_integer(std::string& out, std::uint64_t value) {
    common::JsonWriter(out).integer(value);
}

void append_json_double(std::string& out, double value) {
    common::JsonWriter(out).number(value);
}

void append_json_float(std::string& out, float value) {
    common::JsonWriter(out).number(value);
}

void append_compact_json(std::string& out, const JsonValue& value) {
    common::JsonWriter(out).value(value);
}

std::string to_compact_json(const JsonValue& value) {
    return common::to_compact_json(value);
}

}  // namespace vantorel::protocol
