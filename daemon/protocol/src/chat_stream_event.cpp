#include "vantorel/protocol/chat_stream_event.hpp"

#include <exception>
#include <utility>

#include "vantorel/contract/record_description.hpp"

namespace vantorel::protocol {
namespace {

// Writes the keys of one event in their fixed order, straight into the line.
class EventLine : public contract::DescriptionWriter<EventLine> {
public:
    explicit EventLine(std::string_view kind) {
        line_.reserve(128);
        line_ += "{\"kind\":";
        append_json_string(line_, kind);
    }

    void field(std::string_view key, const std::string& value) {
        begin(key);
        append_json_string(line_, value);
    }
    void field(std::string_view key, std::uint64_t value) {
        begin(key);
        append_json_integer(line_, value);
    }
    void field(std::string_view key, bool value) {
        begin(key);
        line_ += value ? "true" : "false";
    }
    void field(std::string_view key, const JsonValue& value) {
        begin(key);
        append_compact_json(line_, value);
    }
    template <class Named>
    requires std::is_enum_v<Named>
    void field(std::string_view key, Named value) {
        begin(key);
        append_json_string(line_, wire_name(value));
    }
    std::string finish() {
        line_ += "}\n";
        return std::move(line_);
    }

private:
    void begin(std::string_view key) {
        line_.push_back(',');
        append_json_string(line_, key);
        line_.push_back(':');
    }

    std::string line_;
};

}  // namespace

std::expected<std::string, ProtocolError> to_ndjson_line(const ChatStreamEvent& event) {
    try {
        return std::visit(
            [&event](const auto& step) {
                EventLine line(contract::kind_name(event));
                describe(line, step);
                return line.finish();
            },
            event.event);
    } catch (const std::exception& error) {
        return std::unexpected(ProtocolError{ProtocolErrorKind::Serialization, error.what()});
    }
}

}  // namespace vantorel::protocol
