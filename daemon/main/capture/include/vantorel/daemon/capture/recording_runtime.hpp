// The recording runtime: the daemon's side of one recording session while it runs. It starts
// the capture helper for the session and waits for its `ready`, runs the capture ticker (one
// still request per capture interval) and the event consumer (capture_ingestion.hpp), restarts
// the helper when the audio choice changes, and closes the session when its helper fails.
// Every helper start is a numbered run, and a failure closes the session only while that run
// is still the session's helper, so the end of a helper replaced by a restart, or of one that
// outlived its session, never touches what came after it.
// Threading: every operation may run on any runtime thread. `recording` is only read or changed
// under its asynchronous mutex, which is held across no helper start, no wait for `ready` and no
// wait for a consumer, and is always taken before the backend's own lock; the status reads the
// session's published snapshot instead.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/strand.hpp>

#include "vantorel/common/async_mutex.hpp"
#include "vantorel/common/one_shot.hpp"
#include "vantorel/daemon/capture/capture_state.hpp"

namespace vantorel::daemon {

// A task of a session (the capture ticker, the event consumer), running on its own strand.
class SessionTask {
public:
    [[nodiscard]] static std::unique_ptr<SessionTask> spawn(const asio::any_io_executor& executor,
                                                            asio::awaitable<void> body);
    SessionTask(const SessionTask&) = delete;
    SessionTask& operator=(const SessionTask&) = delete;

    // Cancels whatever the task is waiting for; it ends at that point.
    void abort() const;
    // Completes when the task has ended or `limit` has passed, whichever comes first.
    [[nodiscard]] asio::awaitable<void> wait(std::chrono::milliseconds limit);

private:
    SessionTask(asio::strand<asio::any_io_executor> strand, std::shared_ptr<asio::cancellation_signal> cancel,
                common::OneShotReceiver finished)
        : strand_(std::move(strand)), cancel_(std::move(cancel)), finished_(std::move(finished)) {}

    asio::strand<asio::any_io_executor> strand_;
    std::shared_ptr<asio::cancellation_signal> cancel_;  // emitted on strand_ only
    common::OneShotReceiver finished_;
    bool ended_ = false;
};

// What `status` reports of the recording: its session, and whether a still of it is stored.
struct RecordingSnapshot {
    std::optional<std::string> session_id;
    bool has_moment = false;
};

// The session of the running recording; idle when id() is absent. Changed only under the
// recording mutex, and every change publishes a fresh snapshot, which published() reads from any
// thread without that mutex.
class RecordingSession {
public:
    RecordingSession();
    RecordingSession(const RecordingSession&) = delete;
    RecordingSession& operator=(const RecordingSession&) = delete;

    [[nodiscard]] const std::optional<std::string>& id() const noexcept { return snapshot_.session_id; }
    // A new session without a still yet.
    void begin(std::string session_id);
    // Idle again; the session that was running, if any.
    std::optional<std::string> end();
    // A still of the running session is stored: the status then says recording.
    void mark_moment();

    // Safe without the recording mutex, from any thread.
    [[nodiscard]] std::shared_ptr<const RecordingSnapshot> published() const noexcept;

private:
    void publish();

    RecordingSnapshot snapshot_;
    std::atomic<std::shared_ptr<const RecordingSnapshot>> published_;
};

struct RecordingRuntime {
    RecordingSession session;
    std::unique_ptr<SessionTask> capture_task;
    std::unique_ptr<SessionTask> events_task;
    // The helper run whose failure ends the session; 0 while none is its helper (starting,
    // restarting).
    std::uint64_t helper_run = 0;
};

// The daemon's `recording`: the one runtime behind its asynchronous mutex; only its session's
// published() snapshot is read without it.
struct RecordingCell {
    common::AsyncMutex mutex;
    RecordingRuntime runtime;  // guarded by mutex
};

inline constexpr std::chrono::seconds kShimReadyWait{30};
// Free space on the data directory's disk below which no still is asked for: the largest still
// must always fit, with room left for the vault's own writes.
inline constexpr std::uint64_t kRecordingDiskReserveBytes = std::uint64_t{64} << 20;
inline constexpr std::chrono::seconds kEventTaskStopWait{12};

// Starts the helper for the session, waits up to 30 s for its `ready`, then starts the ticker
// and the consumer; they are kept in `recording` only while its session is still `session_id`
// (otherwise the helper is stopped again). A failure text when the helper did not become ready.
[[nodiscard]] asio::awaitable<std::optional<std::string>> start_capture_runtime(SharedCaptureState state,
                                                                                std::string session_id);

// Stops and starts the helper of the running session, keeping the session; nothing to do and
// success without one. A restart that fails closes the session, since no helper records it.
[[nodiscard]] asio::awaitable<std::optional<std::string>> restart_capture_runtime(SharedCaptureState state);

// Closes the session whose helper run `run` failed, unless the session was stopped or replaced,
// or another run is its helper by now.
[[nodiscard]] asio::awaitable<void> finish_failed_recording(CaptureState& state, std::string session_id,
                                                            std::uint64_t run);

// Pauses the recording for lack of disk space: the status says "failed" with `why` until the
// capture ticker finds the reserve free again, and then resumes by itself. Logged once per pause.
void note_disk_full(CaptureState& state, std::string why);

// The protected ids and the user's excluded ids, sorted and unique, handed to the backend
// (which sends them when they changed and a helper runs). A failure is only logged.
[[nodiscard]] asio::awaitable<void> push_audio_exclusions(CaptureState& state);

}  // namespace vantorel::daemon
