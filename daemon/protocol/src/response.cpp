#include "vantorel/protocol/response.hpp"

#include "record_fields.hpp"

namespace vantorel::protocol {

Response Response::success(JsonValue data) {
    Response response;
    response.ok = true;
    response.data = std::move(data);
    return response;
}

Response Response::success_written(std::shared_ptr<const std::string> compact_data) {
    Response response;
    response.ok = true;
    response.written_data = std::move(compact_data);
    return response;
}

Response Response::failure(std::string_view error, contract::ErrorCode code) {
    Response response;
    response.ok = false;
    response.error = std::string(error);
    response.error_code = code;
    return response;
}

void append_failure_members(std::string& out, std::string_view error, contract::ErrorCode code) {
    out += ",\"error\":";
    append_json_string(out, error);
    out += ",\"error_code\":";
    append_json_string(out, contract::wire_name(code));
}

void Response::append_line(std::string& out) const {
    out += "{\"protocol_version\":";
    append_json_integer(out, static_cast<std::uint64_t>(protocol_version));
    out += ok ? ",\"ok\":true" : ",\"ok\":false";
    if (data) {
        out += ",\"data\":";
        append_compact_json(out, *data);
    } else if (written_data) {
        out.reserve(out.size() + written_data->size() + 16);
        out += ",\"data\":";
        out += *written_data;
    }
    if (error) append_failure_members(out, *error, error_code);
    out += "}\n";
}

std::string Response::to_line() const {
    std::string line;
    line.reserve(128);
    append_line(line);
    return line;
}

namespace {

std::expected<std::string, ProtocolError> header_line_of(const ArtifactMeta& meta) {
    try {
        return Response::success(meta).to_line();
    } catch (const std::exception& error) {
        return std::unexpected(ProtocolError{ProtocolErrorKind::Serialization, error.what()});
    }
}

}  // namespace

std::expected<std::string, ProtocolError> header_line(const ArtifactPayload& payload) {
    return header_line_of({.id = payload.id,
                           .content_type = payload.content_type,
                           .byte_length = static_cast<std::int64_t>(payload.bytes.size())});
}

std::expected<std::string, ProtocolError> header_line(const ArtifactPieces& pieces) {
    return header_line_of({.id = pieces.id,
                           .content_type = pieces.content_type,
                           .byte_length = static_cast<std::int64_t>(pieces.byte_length)});
}

}  // namespace vantorel::protocol

namespace vantorel::contract {

void to_json(protocol::JsonValue& out, const ArtifactMeta& meta) {
    out = protocol::detail::build_value(meta);
}

}  // namespace vantorel::contract
