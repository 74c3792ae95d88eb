// The daemon's `recording`: the running session, its tasks and its helper run, behind one
// asynchronous mutex; the session publishes a snapshot the status reads without that mutex.
// Threading: RecordingCell::runtime is read or changed only under RecordingCell::mutex (see
// recording_runtime.hpp for how long it is held); RecordingSession::published() and
// SessionTask::abort() are safe from any thread.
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

}  // namespace vantorel::daemon
