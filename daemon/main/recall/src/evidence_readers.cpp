#include "vantorel/daemon/recall/evidence_readers.hpp"

#include <algorithm>
#include <array>
#include <ranges>

#include <fmt/format.h>

#include "vantorel/common/utf8.hpp"

namespace vantorel::daemon {
namespace {

using protocol::JsonValue;

// Titles that name only the messaging program, never what was read in it.
constexpr std::array<std::string_view, 2> kBareProgramTitles = {"Weixin", "WeChat"};
constexpr std::size_t kMinTitleBytes = 3;
constexpr std::size_t kMinTextCharacters = 8;

JsonValue text_or_null(const std::optional<std::string>& text) {
    return text ? JsonValue(*text) : JsonValue(nullptr);
}

}  // namespace

bool is_system_surface_bundle(std::string_view bundle_identifier) {
    return std::ranges::find(kSystemSurfaceBundles, bundle_identifier) != kSystemSurfaceBundles.end();
}

std::optional<common::LocalDateTime> shown_local_time(std::int64_t ms) {
    auto local = common::local_date_time_of(ms);
    if (!local || local->year < 0 || local->year > 9999) return std::nullopt;
    return local;
}

std::string format_local_datetime(std::int64_t ms) {
    const auto local = shown_local_time(ms);
    if (!local) return fmt::format("{}", ms);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", local->year, local->month, local->day, local->hour,
                       local->minute, local->second);
}

std::string describe_span(std::int64_t from_ms, std::int64_t to_ms) {
    return fmt::format("{} \u2026 {} (from_ms={}, to_ms={})", format_local_datetime(from_ms),
                       format_local_datetime(to_ms), from_ms, to_ms);
}

JsonValue window(std::int64_t from_ms, std::int64_t to_ms) {
    return JsonValue{{"from_local", format_local_datetime(from_ms)},
                     {"from_ms", from_ms},
                     {"to_local", format_local_datetime(to_ms)},
                     {"to_ms", to_ms}};
}

RecallResult<std::string> require_moment_id(const JsonValue& args) {
    if (args.is_object()) {
        const auto found = args.find("moment_id");
        if (found != args.end() && found->is_string()) {
            const std::string_view trimmed = common::trim_white_space(found->get_ref<const std::string&>());
            if (!trimmed.empty()) return std::string(trimmed);
        }
    }
    return common::failure(RecallErrorKind::MissingArgument, "moment_id is required");
}

bool digest_is_sufficient(const store::AccessibilityDigest& digest) {
    if (digest.bundle_identifier && is_system_surface_bundle(*digest.bundle_identifier)) return false;
    if (digest.url || digest.document) return true;
    if (digest.window_title && digest.window_title->size() >= kMinTitleBytes &&
        std::ranges::find(kBareProgramTitles, *digest.window_title) == kBareProgramTitles.end()) {
        return true;
    }
    if (digest.focused_value && common::count_scalars(*digest.focused_value) >= kMinTextCharacters) return true;
    return std::ranges::any_of(
        digest.visible_text, [](const std::string& line) { return common::count_scalars(line) >= kMinTextCharacters; });
}

JsonValue digest_object(const store::AccessibilityDigest& digest) {
    return JsonValue{{"application_name", text_or_null(digest.application_name)},
                     {"bundle_identifier", text_or_null(digest.bundle_identifier)},
                     {"compact", digest.compact_text()},
                     {"document", text_or_null(digest.document)},
                     {"focused_role", text_or_null(digest.focused_role)},
                     {"focused_title", text_or_null(digest.focused_title)},
                     {"focused_value", text_or_null(digest.focused_value)},
                     {"headings", digest.headings},
                     {"selected_text", text_or_null(digest.selected_text)},
                     {"sufficient", digest_is_sufficient(digest)},
                     {"url", text_or_null(digest.url)},
                     {"visible_text", digest.visible_text},
                     {"window_title", text_or_null(digest.window_title)}};
}

RecallResult<protocol::AxEvidence> ax_evidence(store::ReadOnlyVault& vault, std::string_view moment_id,
                                               AxDetail detail) {
    auto bytes = vault.accessibility_bytes_for_moment(moment_id);
    if (!bytes) return common::failure(RecallErrorKind::Store, bytes.error().text());
    if (!*bytes) {
        return common::failure(RecallErrorKind::NotFound,
                               fmt::format("no accessibility snapshot for moment `{}`", moment_id));
    }
    const std::span<const std::uint8_t> snapshot = (*bytes)->span();
    const std::string_view text(reinterpret_cast<const char*>(snapshot.data()), snapshot.size());
    protocol::AxEvidence evidence{.moment_id = std::string(moment_id),
                                  .digest = digest_object(store::parse_accessibility_digest(text)),
                                  .tree_json = std::nullopt};
    if (detail == AxDetail::DigestAndTree) evidence.tree_json = common::decode_utf8_lossy(text);
    return evidence;
}

}  // namespace vantorel::daemon
