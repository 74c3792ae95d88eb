#include "vantorel/store/components/accessibility_snapshots.hpp"

#include <cstdlib>
#include <limits>

#include "core/query.hpp"
#include "vantorel/common/ascii_case.hpp"
#include "vantorel/common/saturating.hpp"
#include "vantorel/common/try.hpp"
#include "vantorel/store/core/vault_core.hpp"
#include "vantorel/store/activity/activity_context.hpp"

namespace vantorel::store {

namespace {

using common::equals_ignoring_ascii_case;

bool shows_login_window(const ActivityContext& context) {
    if (context.application_name && equals_ignoring_ascii_case(*context.application_name, "loginwindow")) return true;
    if (!context.bundle_identifier) return false;
    const std::string& bundle = *context.bundle_identifier;
    return equals_ignoring_ascii_case(bundle, "com.apple.loginwindow") || bundle.contains("loginwindow");
}

}  // namespace

StoreResult<std::optional<AccessibilitySnapshots::NearestMoment>> AccessibilitySnapshots::nearest_moment(
    std::string_view session_id, std::int64_t captured_at_ms) {
    auto w = core_.writer();
    VANTOREL_TRY(nearest, query_first(
                              w.db(),
                              "SELECT id, captured_at_ms, accessibility_artifact_id FROM moments WHERE session_id = ?1 "
                              "ORDER BY ABS(captured_at_ms - ?2), captured_at_ms DESC LIMIT 1",
                              [](Statement& s) {
                                  return NearestMoment{s.text(0), s.int64(1), s.optional_text(2)};
                              },
                              session_id, captured_at_ms));
    if (!nearest) return std::optional<NearestMoment>{};
    const auto distance = static_cast<unsigned long long>(std::llabs(nearest->captured_at_ms - captured_at_ms));
    if (distance > kSnapshotAttachWindowMs) return std::optional<NearestMoment>{};
    return nearest;
}

StoreResult<std::optional<std::string>> AccessibilitySnapshots::described_moment(std::string_view session_id,
                                                                                 std::int64_t captured_at_ms) {
    constexpr std::int64_t window = kSnapshotAttachWindowMs;
    const std::int64_t from = common::saturating_sub(captured_at_ms, window);
    const std::int64_t to = common::saturating_add(captured_at_ms, window);
    auto w = core_.writer();
    return query_first(w.db(),
                       "SELECT id FROM moments WHERE session_id = ?1 AND captured_at_ms BETWEEN ?2 AND ?3 "
                       "ORDER BY captured_at_ms DESC, id DESC LIMIT 1",
                       read_text0, session_id, from, to);
}

StoreResult<std::optional<std::string>> AccessibilitySnapshots::attach(
    std::string_view session_id, std::int64_t captured_at_ms, std::string_view content_type,
    std::span<const std::uint8_t> bytes, const std::optional<std::string>& application_name,
    const std::optional<std::string>& bundle_identifier) {
    VANTOREL_TRY(nearest, nearest_moment(session_id, captured_at_ms));
    if (!nearest) return std::optional<std::string>{};
    const NearestMoment& moment = *nearest;

    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const ActivityContext context =
        merge_activity_context(parse_accessibility_context(text), application_name, bundle_identifier);

    VANTOREL_TRY(artifact_id, artifacts_.put(content_type, bytes));
    auto updated = [&] {
        auto w = core_.writer();
        return execute(w.db(),
                       "UPDATE moments SET accessibility_artifact_id = ?2, application_name = ?3, "
                       "bundle_identifier = ?4, window_title = ?5, url = ?6, document = ?7 WHERE id = ?1",
                       moment.id, artifact_id, context.application_name, context.bundle_identifier,
                       context.window_title, context.url, context.document);
    }();
    if (!updated) {
        (void)artifacts_.remove(artifact_id);
        return std::unexpected(updated.error());
    }
    core_.moment_written(moment.captured_at_ms);

    StoreResult<void> old_removed;
    if (moment.accessibility_artifact_id) old_removed = artifacts_.remove(*moment.accessibility_artifact_id);
    // A login-window moment goes even when its old snapshot could not be removed: keeping it
    // would keep a still of the locked screen.
    if (shows_login_window(context)) {
        VANTOREL_TRY_VOID(moments_.remove(moment.id));
        return std::optional<std::string>{};
    }
    if (!old_removed) return std::unexpected(old_removed.error());
    VANTOREL_TRY_VOID(search_index_.index_window_title(session_id, moment.id, moment.captured_at_ms, context));
    return std::optional<std::string>{std::move(artifact_id)};
}

StoreResult<std::optional<common::SecureBuffer>> AccessibilitySnapshots::bytes_for_moment(std::string_view moment_id) {
    VANTOREL_TRY(moment, moments_.by_id(moment_id));
    if (!moment || !moment->accessibility_artifact_id) return std::optional<common::SecureBuffer>{};
    VANTOREL_TRY(content, artifacts_.read(*moment->accessibility_artifact_id));
    return std::optional<common::SecureBuffer>{std::move(content.bytes)};
}

}  // namespace vantorel::store
