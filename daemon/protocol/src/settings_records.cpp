#include "vantorel/protocol/settings_records.hpp"

#include "record_fields.hpp"

namespace vantorel::protocol {

using detail::Absent;

template <class V>
void describe(V& v, const LanguageOption& r) {
    v.field("code", r.code);
    v.field("native_name", r.native_name);
    v.field("english_name", r.english_name);
}

template <class V>
void describe(V& v, const AppSettings& r) {
    v.field("data_dir", r.data_dir);
    v.field("model_dir", r.model_dir);
    v.field("record_audio", r.record_audio);
    v.field("capture_interval_seconds", r.capture_interval_seconds);
    v.field("storage_limit_bytes", r.storage_limit_bytes);
    for (const auto kind : common::kExclusionKinds)
        v.unless_empty(common::stored_key(kind), r.exclusion_rules.of(kind));
    v.unless_empty("protected_bundle_ids", r.protected_bundle_ids);
    v.field("llm_provider", r.llm_provider);
    v.unless_empty("llm_base_url", r.llm_base_url);
    v.unless_empty("llm_model", r.llm_model);
    v.field("llm_api_key_set", r.llm_api_key_set);
    v.field("ui_language", r.ui_language);
    v.field("summary_language", r.summary_language);
    v.field("language_options", r.language_options);
    v.unless_empty("model_download_endpoint", r.model_download_endpoint);
}

template <class V>
void describe(V& v, const ModelPack& r) {
    v.field("id", r.id);
    v.field("name", r.name);
    v.field("capability", r.capability);
    v.field("path", r.path);
    v.field("present", r.present);
    v.field("state", r.state);
    v.field("bytes", r.bytes);
    v.field("required", r.required);
    v.optional("note", r.note, Absent::LeftOut);
    v.optional("expected_bytes", r.expected_bytes, Absent::LeftOut);
    v.optional("revision", r.revision, Absent::LeftOut);
    v.optional("error", r.error, Absent::LeftOut);
    v.optional("unavailable", r.unavailable, Absent::LeftOut);
}

template <class V>
void describe(V& v, const ModelDownloadProgress& r) {
    v.field("pack_id", r.pack_id);
    v.unless_empty("queued_pack_ids", r.queued_pack_ids);
    v.field("state", r.state);
    v.field("bytes", r.bytes);
    v.optional("expected_bytes", r.expected_bytes, Absent::LeftOut);
    v.field("completed_files", r.completed_files);
    v.field("total_files", r.total_files);
    v.optional("error", r.error, Absent::LeftOut);
}

template <class V>
void describe(V& v, const ModelLibrary& r) {
    v.field("directory", r.directory);
    v.field("packs", r.packs);
    v.optional("download", r.download, Absent::LeftOut);
}

std::string_view wire_name(ModelPackState state) noexcept {
    switch (state) {
        case ModelPackState::NotDownloaded:
            return "not_downloaded";
        case ModelPackState::Downloading:
            return "downloading";
        case ModelPackState::Verifying:
            return "verifying";
        case ModelPackState::Paused:
            return "paused";
        case ModelPackState::Ready:
            return "ready";
        case ModelPackState::InUse:
            return "in_use";
        case ModelPackState::Failed:
            return "failed";
        case ModelPackState::Incompatible:
            return "incompatible";
    }
    return "not_downloaded";
}

void to_json(JsonValue& out, const LanguageOption& record) {
    out = detail::build_value(record);
}
void to_json(JsonValue& out, const AppSettings& record) {
    out = detail::build_value(record);
}
void to_json(JsonValue& out, ModelPackState state) {
    out = std::string(wire_name(state));
}
void to_json(JsonValue& out, const ModelPack& record) {
    out = detail::build_value(record);
}
void to_json(JsonValue& out, const ModelDownloadProgress& record) {
    out = detail::build_value(record);
}
void to_json(JsonValue& out, const ModelLibrary& record) {
    out = detail::build_value(record);
}

}  // namespace vantorel::protocol

namespace vantorel::contract {

void to_json(protocol::JsonValue& out, const LlmRemoteModel& record) {
    out = protocol::detail::build_value(record);
}
void to_json(protocol::JsonValue& out, const LlmEndpointStatus& record) {
    out = protocol::detail::build_value(record);
}

}  // namespace vantorel::contract
