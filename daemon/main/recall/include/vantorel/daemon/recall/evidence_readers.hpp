// What the agent's tools and the evidence requests share: one moment's accessibility evidence
// (its snapshot as a digest object, with or without the stored tree), and the texts every tool
// shows times in (local date-time, a span, a range object).
// Threading: pure functions apart from the vault reads, which block (call on the blocking pool).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vantorel/common/local_time.hpp"
#include "vantorel/daemon/recall/recall_error.hpp"
#include "vantorel/protocol/json_text.hpp"
#include "vantorel/protocol/recall_records.hpp"
#include "vantorel/store/core/read_only_vault.hpp"
#include "vantorel/store/activity/accessibility_digest.hpp"

namespace vantorel::daemon {

enum class AxDetail { DigestOnly, DigestAndTree };

// Screens that stand for no activity of the user's (screen saver, control centre, login
// window): their digests are never sufficient and their snapshots end a memory episode.
inline constexpr std::array<std::string_view, 3> kSystemSurfaceBundles = {
    "com.apple.ScreenSaver.Engine", "com.apple.controlcenter", "com.apple.loginwindow"};
[[nodiscard]] bool is_system_surface_bundle(std::string_view bundle_identifier);

// The local date and time of `ms` when it falls in years 0 to 9999, the range the tools show
// as dates.
[[nodiscard]] std::optional<common::LocalDateTime> shown_local_time(std::int64_t ms);
// "%Y-%m-%d %H:%M:%S" in the local zone (milliseconds dropped, rounding toward the past); the
// decimal milliseconds for an instant outside years 0 to 9999.
[[nodiscard]] std::string format_local_datetime(std::int64_t ms);
// "<local from> … <local to> (from_ms=<from>, to_ms=<to>)".
[[nodiscard]] std::string describe_span(std::int64_t from_ms, std::int64_t to_ms);
// {"from_local", "from_ms", "to_local", "to_ms"}.
[[nodiscard]] protocol::JsonValue window(std::int64_t from_ms, std::int64_t to_ms);

// The trimmed, non-empty `moment_id` string of a tool's arguments, or "moment_id is required".
[[nodiscard]] RecallResult<std::string> require_moment_id(const protocol::JsonValue& args);

// Whether a digest carries enough text to stand for its moment.
[[nodiscard]] bool digest_is_sufficient(const store::AccessibilityDigest& digest);
// The digest as the agent sees it: every field (null when absent), `compact` and `sufficient`.
[[nodiscard]] protocol::JsonValue digest_object(const store::AccessibilityDigest& digest);

// The moment's accessibility snapshot as evidence.
[[nodiscard]] RecallResult<protocol::AxEvidence> ax_evidence(store::ReadOnlyVault& vault, std::string_view moment_id,
                                                             AxDetail detail);

}  // namespace vantorel::daemon
