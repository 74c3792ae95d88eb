// Recording and capture control: the session bookkeeping around the capture runtime and the
// replies of `status`, `record_start`, `record_stop`, `capture_set_paused` and `shutdown`.
// The shutdown sequence stops recording through record_stop as the request does.
// Threading: every handler may run on any worker thread, concurrently with the others. The
// recording runtime is only touched under its asynchronous mutex, which is never held across
// the helper's start or stop or the wait for the event task.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "vantorel/common/async_mutex.hpp"
#include "vantorel/protocol/response.hpp"

namespace vantorel::daemon {

struct AppState;

// A task the capture runtime started for a session (the capture loop, the event task).
class SessionTask {
public:
    virtual ~SessionTask() = default;
    virtual void abort() noexcept = 0;
    // Completes when the task has ended or `limit` has passed, whichever comes first.
    [[nodiscard]] virtual asio::awaitable<void> wait(std::chrono::milliseconds limit) = 0;
};

enum class RecordingPhase : std::uint8_t { Waiting = 0, Recording = 1 };

// The running capture session; idle when session_id is absent.
struct RecordingRuntime {
    std::optional<std::string> session_id;
    std::unique_ptr<SessionTask> capture_loop;
    std::unique_ptr<SessionTask> event_task;
    RecordingPhase phase = RecordingPhase::Waiting;
};

// AppState's `recording`: the one runtime behind its asynchronous mutex.
struct RecordingCell {
    common::AsyncMutex mutex;
    RecordingRuntime runtime;  // guarded by mutex
};

inline constexpr std::chrono::seconds kEventTaskStopWait{12};

// Starts the capture helper for the session and the tasks that feed the vault from it; they
// are kept in `recording` only while its session is still `session_id`. A failure text when
// the helper cannot be started.
[[nodiscard]] asio::awaitable<std::optional<std::string>> start_capture_runtime(AppState& state,
                                                                                std::string session_id);

[[nodiscard]] asio::awaitable<protocol::Response> status(AppState& state);
[[nodiscard]] asio::awaitable<protocol::Response> record_start(AppState& state);
[[nodiscard]] asio::awaitable<protocol::Response> record_stop(AppState& state, std::optional<std::string> reason);
[[nodiscard]] protocol::Response capture_set_paused(AppState& state, bool paused,
                                                    const std::optional<std::string>& reason);
[[nodiscard]] protocol::Response request_shutdown(AppState& state);

}  // namespace vantorel::daemon
