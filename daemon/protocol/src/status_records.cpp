#include "vantorel/protocol/status_records.hpp"

#include "record_fields.hpp"
#include "vantorel/common/utf8.hpp"

namespace vantorel::protocol {

using detail::Absent;

template <class V>
void describe(V& v, const Status& r) {
    v.field("daemon_version", r.daemon_version);
    v.field("protocol_version", r.protocol_version);
    v.field("schema_version", r.schema_version);
    v.field("recording_state", r.recording_state);
    v.optional("active_session_id", r.active_session_id, Absent::Null);
    v.optional("host_build", r.host_build, Absent::Null);
    v.optional("last_error", r.last_error, Absent::LeftOut);
    v.optional("stop_reason", r.stop_reason, Absent::LeftOut);
    v.optional("capture_pause_reason", r.capture_pause_reason, Absent::LeftOut);
}

template <class V>
void describe(V& v, const PackStatus& r) {
    v.field("archive_enabled", r.archive_enabled);
    v.field("keep_stills", r.keep_stills);
    v.field("keyint", r.keyint);
    v.field("encoder", r.encoder);
    v.field("hot_window_seconds", r.hot_window_seconds);
    v.field("running_jobs", r.running_jobs);
    v.field("done_jobs", r.done_jobs);
    v.field("failed_jobs", r.failed_jobs);
    v.field("ready_segments", r.ready_segments);
}

std::string_view wire_name(RecordingState state) noexcept {
    switch (state) {
        case RecordingState::Idle:
            return "idle";
        case RecordingState::Waiting:
            return "waiting";
        case RecordingState::Recording:
            return "recording";
        case RecordingState::Stopping:
            return "stopping";
        case RecordingState::Failed:
            return "failed";
    }
    return "idle";
}

std::optional<std::string> host_build_from_environment(const common::Environment& environment) {
    const auto value = environment.value("VANTOREL_HOST_BUILD");
    if (!value || value->empty() || !common::is_valid_utf8(*value)) return std::nullopt;
    return std::string(*value);
}

void to_json(JsonValue& out, RecordingState state) {
    out = std::string(wire_name(state));
}
void to_json(JsonValue& out, const Status& record) {
    out = detail::build_value(record);
}
void to_json(JsonValue& out, const PackStatus& record) {
    out = detail::build_value(record);
}

}  // namespace vantorel::protocol

namespace vantorel::contract {

void to_json(protocol::JsonValue& out, const GopFrameView& record) {
    out = protocol::detail::build_value(record);
}
void to_json(protocol::JsonValue& out, const GopSegmentView& record) {
    out = protocol::detail::build_value(record);
}

}  // namespace vantorel::contract
