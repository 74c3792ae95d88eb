#include "vantorel/protocol/recall_records.hpp"

#include "record_fields.hpp"
#include "vantorel/protocol/record_text.hpp"

namespace vantorel::protocol {

using detail::Absent;

template <class V>
void describe(V& v, const Session& r) {
    v.field("id", r.id);
    v.field("started_at_ms", r.started_at_ms);
    v.optional("ended_at_ms", r.ended_at_ms, Absent::Null);
}

template <class V>
void describe(V& v, const GopRef& r) {
    v.field("segment_id", r.segment_id);
    v.field("index", r.index);
    v.field("keyframe_index", r.keyframe_index);
    v.field("frame_count", r.frame_count);
    v.field("codec", r.codec);
}

template <class V>
void describe(V& v, const Moment& r) {
    v.field("id", r.id);
    v.field("session_id", r.session_id);
    v.field("captured_at_ms", r.captured_at_ms);
    v.optional("image_artifact_id", r.image_artifact_id, Absent::LeftOut);
    v.field("is_favorite", r.is_favorite);
    v.optional("ocr_text", r.ocr_text, Absent::Null);
    v.optional("transcript_text", r.transcript_text, Absent::Null);
    v.optional("audio_artifact_id", r.audio_artifact_id, Absent::Null);
    v.optional("audio_started_at_ms", r.audio_started_at_ms, Absent::Null);
    v.optional("accessibility_artifact_id", r.accessibility_artifact_id, Absent::Null);
    v.optional("application_name", r.application_name, Absent::Null);
    v.optional("bundle_identifier", r.bundle_identifier, Absent::Null);
    v.optional("window_title", r.window_title, Absent::LeftOut);
    v.optional("url", r.url, Absent::LeftOut);
    v.optional("document", r.document, Absent::LeftOut);
    v.optional("gop", r.gop, Absent::LeftOut);
    v.field("still_origin", r.still_origin);
}

template <class V>
void describe(V& v, const SearchHit& r) {
    v.field("moment_id", r.moment_id);
    v.field("session_id", r.session_id);
    v.field("captured_at_ms", r.captured_at_ms);
    v.field("source", r.source);
    v.field("text", r.text);
    v.field("score", r.score);
}

template <class V>
void describe(V& v, const OcrRegion& r) {
    v.field("text", r.text);
    v.field("confidence", r.confidence);
    v.field("x", r.x);
    v.field("y", r.y);
    v.field("width", r.width);
    v.field("height", r.height);
}

template <class V>
void describe(V& v, const OcrEvidence& r) {
    v.field("moment_id", r.moment_id);
    v.field("text", r.text);
    v.unless_empty("regions", r.regions);
}

template <class V>
void describe(V& v, const AxEvidence& r) {
    v.field("moment_id", r.moment_id);
    v.optional("digest", r.digest, Absent::LeftOut);
    v.optional("tree_json", r.tree_json, Absent::LeftOut);
}

template <class V>
void describe(V& v, const ActivitySpan& r) {
    v.field("start_ms", r.start_ms);
    v.field("end_ms", r.end_ms);
    v.field("duration_ms", r.duration_ms);
    v.optional("application_name", r.application_name, Absent::LeftOut);
    v.optional("bundle_identifier", r.bundle_identifier, Absent::LeftOut);
    v.optional("window_title", r.window_title, Absent::LeftOut);
    v.optional("url", r.url, Absent::LeftOut);
    v.optional("document", r.document, Absent::LeftOut);
    v.field("moment_ids", r.moment_ids);
}

template <class V>
void describe(V& v, const Memory& r) {
    v.field("id", r.id);
    v.field("start_ms", r.start_ms);
    v.field("end_ms", r.end_ms);
    v.optional("moment_id", r.moment_id, Absent::LeftOut);
    v.optional("application_name", r.application_name, Absent::LeftOut);
    v.optional("bundle_identifier", r.bundle_identifier, Absent::LeftOut);
    v.optional("window_title", r.window_title, Absent::LeftOut);
    v.optional("url", r.url, Absent::LeftOut);
    v.optional("document", r.document, Absent::LeftOut);
    v.field("summary", r.summary);
    v.field("fingerprint", r.fingerprint);
}

void to_json(JsonValue& out, const Session& record) {
    out = detail::build_value(record);
}
void to_json(JsonValue& out, const GopRef& record) {
    out = detail::build_value(record);
}
void to_json(JsonValue& out, const Moment& record) {
    out = detail::build_value(record);
}
void to_json(JsonValue& out, const SearchHit& record) {
    out = detail::build_value(record);
}
void to_json(JsonValue& out, const OcrRegion& record) {
    out = detail::build_value(record);
}
void to_json(JsonValue& out, const OcrEvidence& record) {
    out = detail::build_value(record);
}
void to_json(JsonValue& out, const AxEvidence& record) {
    out = detail::build_value(record);
}
void to_json(JsonValue& out, const ActivitySpan& record) {
    out = detail::build_value(record);
}
void to_json(JsonValue& out, const Memory& record) {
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
