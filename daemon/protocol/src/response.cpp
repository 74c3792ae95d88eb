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

template <class V>
void describe(V& v, const ArtifactMeta& r) {
    v.field("id", r.id);
    v.field("content_type", r.content_type);
    v.field("byte_length", r.byte_length);
    v.optional("codec", r.codec, detail::Absent::LeftOut);
    v.optional("gop_index", r.gop_index, detail::Absent::LeftOut);
    v.optional("keyframe_index", r.keyframe_index, detail::Absent::LeftOut);
}

void to_json(JsonValue& out, const ArtifactMeta& meta) {
    out = detail::build_value(meta);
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

std::expected<std::string, ProtocolError> ArtifactPayload::header_line() const {
    return header_line_of({.id = id, .content_type = content_type, .byte_length = bytes.size()});
}

std::expected<std::string, ProtocolError> ArtifactPieces::header_line() const {
    return header_line_of({.id = id, .content_type = content_type, .byte_length = byte_length});
}

}  // namespace vantorel::protocol
