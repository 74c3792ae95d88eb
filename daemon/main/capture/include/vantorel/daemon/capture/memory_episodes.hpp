// Memory episodes: the stream of accessibility snapshots folded into stretches of time on one
// application window or document, each stored as one memory once it has lasted 45 seconds.
// Capture ingestion feeds every snapshot it attached to a moment; recording stop, history
// clearing and shutdown flush the episode in progress so it is not lost.
// Threading: safe from any thread; the memory:: functions block on the vault (call them on the blocking
// pool). The runtime's mutex is held while one snapshot is folded in and never during a commit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "vantorel/common/mutex.hpp"
#include "vantorel/daemon/recall/recall_state.hpp"
#include "vantorel/store/core/vault.hpp"
#include "vantorel/store/activity/accessibility_digest.hpp"

namespace vantorel::daemon::memory {

inline constexpr std::int64_t kMinEpisodeMs = 45'000;

struct OpenEpisode {
    // The moment of the newest snapshot folded in, its digest and that digest's fingerprint.
    std::string moment_id;
    store::AccessibilityDigest digest;
    std::string fingerprint;
    std::int64_t start_ms = 0;
    // Never moves backwards, whatever order snapshots arrive in.
    std::int64_t last_ms = 0;
};

class MemoryRuntime {
public:
    MemoryRuntime() = default;
    MemoryRuntime(const MemoryRuntime&) = delete;
    MemoryRuntime& operator=(const MemoryRuntime&) = delete;

private:
    friend void observe_and_maybe_commit(store::Vault&, MemoryRuntime&, std::int64_t, std::string_view,
                                         std::string_view);
    friend void flush(store::Vault&, MemoryRuntime&);

    common::Mutex mutex_;
    std::optional<OpenEpisode> open_ GUARDED_BY(mutex_);
};

// Folds one snapshot (its JSON text), captured at `captured_at_ms` and attached to `moment_id`,
// into the runtime; may store the episode it ends. Reports nothing.
void observe_and_maybe_commit(store::Vault& vault, MemoryRuntime& runtime, std::int64_t captured_at_ms,
                              std::string_view moment_id, std::string_view snapshot_json);
// Stores the episode when it lasted long enough and is not the latest memory again; a failed
// insert is logged and the episode dropped.
void commit_episode(store::Vault& vault, OpenEpisode episode);
// Ends the open episode, storing it as commit_episode does.
void flush(store::Vault& vault, MemoryRuntime& runtime);

}  // namespace vantorel::daemon::memory

namespace vantorel::daemon {

struct CaptureState;

// memory::flush of the daemon's runtime, on the blocking pool: record_stop (so shutdown too)
// and clear_history call it first.
[[nodiscard]] asio::awaitable<void> flush_memory_episode(CaptureState& state);

// The episode in progress as history clearing reaches it.
class CaptureMemoryEpisode final : public MemoryEpisodeFlush {
public:
    explicit CaptureMemoryEpisode(CaptureState& capture) : capture_(capture) {}

    asio::awaitable<void> flush() override { return flush_memory_episode(capture_); }

private:
    // The capture kept beside the recall's state by the one that owns both.
    CaptureState& capture_;
};

}  // namespace vantorel::daemon
