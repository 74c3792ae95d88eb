#include "vantorel/protocol/settings_records.hpp"

#include "record_fields.hpp"

namespace vantorel::contract {

void to_json(protocol::JsonValue& out, const LanguageOption& record) {
    out = protocol::detail::build_value(record);
}
void to_json(protocol::JsonValue& out, const AppSettings& record) {
    out = protocol::detail::build_value(record);
}
void to_json(protocol::JsonValue& out, const LlmRemoteModel& record) {
    out = protocol::detail::build_value(record);
}
void to_json(protocol::JsonValue& out, const LlmEndpointStatus& record) {
    out = protocol::detail::build_value(record);
}
void to_json(protocol::JsonValue& out, ModelPackState state) {
    out = std::string(wire_name(state));
}
void to_json(protocol::JsonValue& out, const ModelPack& record) {
    out = protocol::detail::build_value(record);
}
void to_json(protocol::JsonValue& out, const ModelDownloadProgress& record) {
    out = protocol::detail::build_value(record);
}
void to_json(protocol::JsonValue& out, const ModelLibrary& record) {
    out = protocol::detail::build_value(record);
}

}  // namespace vantorel::contract
