#include "vantorel/protocol/recall_records.hpp"

#include "record_fields.hpp"
#include "vantorel/protocol/record_text.hpp"

namespace vantorel::protocol {

using detail::Absent;

template <class V>
void describe(V& v, const AxEvidence& r) {
    v.field("moment_id", r.moment_id);
    v.optional("digest", r.digest, Absent::LeftOut);
    v.optional("tree_json", r.tree_json, Absent::LeftOut);
}

void to_json(JsonValue& out, const AxEvidence& record) {
    out = detail::build_value(record);
}

void append_compact_json(std::string& out, const Moment& record) {
    detail::CompactWriter::write(out, record);
}
void append_compact_json(std::string& out, std::span<const SearchHit> records) {
    detail::CompactWriter::write(out, records);
}

std::string to_indented_json(const Moment& record) {
    return detail::indented_text(record);
}
std::string to_indented_json(const OcrEvidence& record) {
    return detail::indented_text(record);
}
std::string to_indented_json(const AxEvidence& record) {
    return detail::indented_text(record);
}
std::string to_indented_json(std::span<const SearchHit> records) {
    return detail::indented_text(records);
}
std::string to_indented_json(std::span<const ActivitySpan> records) {
    return detail::indented_text(records);
}
std::string to_indented_json(std::span<const Memory> records) {
    return detail::indented_text(records);
}

}  // namespace vantorel::protocol

namespace vantorel::contract {

void to_json(protocol::JsonValue& out, const Session& record) {
    out = protocol::detail::build_value(record);
}
void to_json(protocol::JsonValue& out, const GopRef& record) {
    out = protocol::detail::build_value(record);
}
void to_json(protocol::JsonValue& out, const Moment& record) {
    out = protocol::detail::build_value(record);
}
void to_json(protocol::JsonValue& out, const SearchHit& record) {
    out = protocol::detail::build_value(record);
}
void to_json(protocol::JsonValue& out, const ActivitySpan& record) {
    out = protocol::detail::build_value(record);
}
void to_json(protocol::JsonValue& out, const Memory& record) {
    out = protocol::detail::build_value(record);
}
void to_json(protocol::JsonValue& out, const OcrRegion& record) {
    out = protocol::detail::build_value(record);
}
void to_json(protocol::JsonValue& out, const OcrEvidence& record) {
    out = protocol::detail::build_value(record);
}

}  // namespace vantorel::contract
