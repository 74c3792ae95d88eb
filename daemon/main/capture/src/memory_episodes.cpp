#include "vantorel/daemon/capture/memory_episodes.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "vantorel/common/saturating.hpp"
#include "vantorel/common/uuid.hpp"
#include "vantorel/daemon/capture/capture_state.hpp"
#include "vantorel/daemon/recall/evidence_readers.hpp"
#include "vantorel/daemon/runtime/daemon_log.hpp"

namespace vantorel::daemon::memory {
namespace {

// A snapshot that shows no place of the user's: a system surface, or nothing at all to name it by.
bool ends_episode(const store::AccessibilityDigest& digest) {
    if (digest.bundle_identifier && is_system_surface_bundle(*digest.bundle_identifier)) return true;
    const bool has_content = digest.application_name || digest.window_title || digest.url || digest.document ||
                             digest.focused_value || !digest.visible_text.empty();
    return !has_content;
}

std::optional<std::string> latest_fingerprint(store::Vault& vault) {
    auto latest = vault.memories().latest();
    if (!latest || !*latest) return std::nullopt;
    return std::move((*latest)->fingerprint);
}

using common::saturating_add;

}  // namespace

void observe_and_maybe_commit(store::Vault& vault, MemoryRuntime& runtime, std::int64_t captured_at_ms,
                              std::string_view moment_id, std::string_view snapshot_json) {
    store::AccessibilityDigest digest = store::parse_accessibility_digest(snapshot_json);
    std::optional<OpenEpisode> ended;
    {
        common::LockGuard lock(runtime.mutex_);
        if (ends_episode(digest)) {
            ended = std::exchange(runtime.open_, std::nullopt);
        } else {
            std::string fingerprint = store::digest_fingerprint(digest);
            if (latest_fingerprint(vault) == fingerprint) {
                // A repeat of what was stored last: it keeps an open episode alive and starts none.
                if (runtime.open_) {
                    runtime.open_->last_ms = std::max(runtime.open_->last_ms, captured_at_ms);
                    runtime.open_->moment_id = std::string(moment_id);
                }
                return;
            }
            if (runtime.open_ && runtime.open_->digest.identity_key() == digest.identity_key()) {
                OpenEpisode& open = *runtime.open_;
                open.last_ms = std::max(open.last_ms, captured_at_ms);
                open.moment_id = std::string(moment_id);
                open.digest = std::move(digest);
                open.fingerprint = std::move(fingerprint);
                return;
            }
            ended = std::exchange(runtime.open_, OpenEpisode{.moment_id = std::string(moment_id),
                                                             .digest = std::move(digest),
                                                             .fingerprint = std::move(fingerprint),
                                                             .start_ms = captured_at_ms,
                                                             .last_ms = captured_at_ms});
        }
    }
    if (ended) commit_episode(vault, std::move(*ended));
}

void commit_episode(store::Vault& vault, OpenEpisode episode) {
    if (common::saturating_sub(episode.last_ms, episode.start_ms) < kMinEpisodeMs) return;
    if (latest_fingerprint(vault) == episode.fingerprint) return;
    store::AccessibilityDigest& digest = episode.digest;
    const store::Memory memory{.id = common::new_uuid_v7(),
                               .start_ms = episode.start_ms,
                               .end_ms = std::max(episode.last_ms, saturating_add(episode.start_ms, kMinEpisodeMs)),
                               .moment_id = std::move(episode.moment_id),
                               .application_name = digest.application_name,
                               .bundle_identifier = digest.bundle_identifier,
                               .window_title = digest.window_title,
                               .url = digest.url,
                               .document = digest.document,
                               .summary = digest.fallback_summary(),
                               .fingerprint = std::move(episode.fingerprint)};
    if (auto stored = vault.memories().insert(memory); !stored) {
        daemon_log().log("could not store memory: {}", stored.error().text());
    }
}

void flush(store::Vault& vault, MemoryRuntime& runtime) {
    std::optional<OpenEpisode> ended;
    {
        common::LockGuard lock(runtime.mutex_);
        ended = std::exchange(runtime.open_, std::nullopt);
    }
    if (ended) commit_episode(vault, std::move(*ended));
}

}  // namespace vantorel::daemon::memory

namespace vantorel::daemon {

asio::awaitable<void> flush_memory_episode(CaptureState& state) {
    auto job = [runtime = state.memory](store::Vault& vault) {
        memory::flush(vault, *runtime);
        return true;
    };
    (void)co_await state.vault.run(std::move(job));
}

}  // namespace vantorel::daemon
