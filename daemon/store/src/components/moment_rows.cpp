#include "vantorel/store/components/moment_rows.hpp"

#include <cstdint>

#include "vantorel/store/core/database.hpp"

namespace vantorel::store {

namespace {

// The audio shown with a still: a segment of its session within 30 s either side, system audio
// before the microphone, then the latest start. One segment is chosen and both audio columns
// are read from it, so the artifact and its start always belong together.
constexpr const char* kChosenAudioJoin =
    " LEFT JOIN audio_segments chosen_audio ON chosen_audio.id = (SELECT a.id FROM audio_segments a "
    "WHERE a.session_id = m.session_id "
    "AND a.started_at_ms <= m.captured_at_ms + 30000 AND a.ended_at_ms >= m.captured_at_ms - 30000 "
    "ORDER BY CASE WHEN a.track = 'system' THEN 0 ELSE 1 END, a.started_at_ms DESC, a.id DESC LIMIT 1)";

std::uint16_t to_u16_or_zero(std::optional<std::int64_t> value) {
    return value && *value >= 0 && *value <= 65535 ? static_cast<std::uint16_t>(*value) : 0;
}

}  // namespace

std::string moment_projection_sql(GopSegmentColumn segment_column, MomentText text) {
    std::string sql = "SELECT m.id, m.session_id, m.captured_at_ms, m.image_artifact_id, m.is_favorite, ";
    sql += text == MomentText::LeftOut
               ? "NULL, NULL, "
               : "(SELECT group_concat(e.text, char(10)) FROM text_evidence e WHERE e.moment_id = m.id "
                 "AND e.source = 'ocr'), "
                 "(SELECT group_concat(e.text, char(10)) FROM text_evidence e JOIN audio_segments a ON a.id = "
                 "e.audio_segment_id "
                 "WHERE e.source = 'transcript' AND a.session_id = m.session_id "
                 "AND e.started_at_ms <= m.captured_at_ms AND e.ended_at_ms >= m.captured_at_ms), ";
    sql += "chosen_audio.audio_artifact_id, chosen_audio.started_at_ms, ";
    sql += "m.accessibility_artifact_id, m.application_name, m.bundle_identifier, m.window_title, m.url, m.document, ";
    sql += segment_column == GopSegmentColumn::ReadyOnly
               ? "(SELECT g.id FROM gop_segments g WHERE g.id = m.gop_segment_id AND g.status = 'ready'), "
               : "m.gop_segment_id, ";
    sql +=
        "m.gop_index, m.still_origin, (SELECT g.frame_count FROM gop_segments g WHERE g.id = m.gop_segment_id) "
        "FROM moments m";
    sql += kChosenAudioJoin;
    return sql;
}

StoreResult<Moment> moment_from_row(Statement& row) {
    Moment moment;
    moment.id = row.text(0);
    moment.session_id = row.text(1);
    moment.captured_at_ms = row.int64(2);
    moment.image_artifact_id = row.optional_text(3);
    moment.is_favorite = row.int64(4) != 0;
    moment.ocr_text = row.optional_text(5);
    moment.transcript_text = row.optional_text(6);
    moment.audio_artifact_id = row.optional_text(7);
    moment.audio_started_at_ms = row.optional_int64(8);
    moment.accessibility_artifact_id = row.optional_text(9);
    moment.application_name = row.optional_text(10);
    moment.bundle_identifier = row.optional_text(11);
    moment.window_title = row.optional_text(12);
    moment.url = row.optional_text(13);
    moment.document = row.optional_text(14);
    const std::optional<std::string> segment_id = row.optional_text(15);
    const std::optional<std::int64_t> gop_index = row.optional_int64(16);
    moment.still_origin = row.text(17);
    const std::optional<std::int64_t> frame_count = row.optional_int64(18);
    if (auto ok = row.columns_ok(); !ok) return std::unexpected(ok.error());
    if (segment_id && gop_index) {
        moment.gop = GopRef{*segment_id, to_u16_or_zero(gop_index), 0, to_u16_or_zero(frame_count), "av01"};
    }
    return moment;
}

}  // namespace vantorel::store
