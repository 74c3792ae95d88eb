// The wire names of the request types, in the declaration order of Request::Body.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "vantorel/protocol/request.hpp"

namespace vantorel::protocol::detail {

inline constexpr std::array<std::string_view, 53> kRequestWireNames{
    "ping",
    "status",
    "record_start",
    "record_stop",
    "capture_set_paused",
    "sessions_list",
    "timeline_list",
    "timeline_since",
    "moments_list",
    "recall_window",
    "read_artifact",
    "read_gop_segment",
    "read_gop_frame",
    "read_thumbnail",
    "pack_status",
    "gop_show",
    "favorite_set",
    "search",
    "moment_get",
    "moment_at",
    "slot_card",
    "slot_prompt",
    "slot_summarize",
    "slot_backfill",
    "slot_summary_export",
    "day_summary",
    "summary_history",
    "evidence_ocr",
    "evidence_ax",
    "activity_spans",
    "models_status",
    "jobs_list",
    "job_retry",
    "summarize",
    "ask",
    "chat_send",
    "chat_stream",
    "chat_abort",
    "chat_list",
    "chat_history",
    "chat_delete",
    "settings",
    "update_settings",
    "llm_probe",
    "clear_history",
    "memories_list",
    "download_models",
    "pause_model_downloads",
    "resume_model_downloads",
    "cancel_model_downloads",
    "cancel_model_download",
    "remove_model",
    "shutdown",
};
static_assert(kRequestWireNames.size() == std::variant_size_v<Request::Body>);

inline constexpr std::size_t kUpdateSettingsIndex = 42;
static_assert(kRequestWireNames[kUpdateSettingsIndex] == "update_settings");
static_assert(std::is_same_v<std::variant_alternative_t<kUpdateSettingsIndex, Request::Body>, Request::UpdateSettings>);

// Whether a request of the type at this index may carry a secret (the API key of `update_settings`).
constexpr bool type_carries_secret(std::size_t type_index) noexcept {
    return type_index == kUpdateSettingsIndex;
}

// "`a` or `b`" for two names, "one of `a`, `b`, `c`" for more.
[[nodiscard]] std::string expected_one_of(std::span<const std::string_view> names);

}  // namespace vantorel::protocol::detail
