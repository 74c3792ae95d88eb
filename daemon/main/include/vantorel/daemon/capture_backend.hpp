// The capture backend: the one component that starts and stops the capture helper for a
// recording session, owns the audio choice the helper is started with and forwards the audio
// exclusion list to a running helper. The Linux implementation that drives the helper lives
// with capture ingestion; until it is built in, unavailable_capture_backend() stands in and
// refuses to start. AppState's `capture` holds the one backend of the process.
// Threading: every member is safe to call from any thread.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

namespace vantorel::daemon {

struct CaptureError {
    enum class Kind { AlreadyRunning, NotRunning, StopTimedOut, Unavailable, Helper };
    Kind kind = Kind::Helper;
    std::string detail;

    [[nodiscard]] static CaptureError not_running() { return {Kind::NotRunning, {}}; }
    // "capture shim is already running", "capture shim is not running", ...
    [[nodiscard]] std::string text() const;
};

template <class T>
using CaptureResult = std::expected<T, CaptureError>;

class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;

    // Read when the helper is next started; false starts it without audio.
    [[nodiscard]] virtual bool record_audio() const = 0;
    virtual void set_record_audio(bool record) = 0;

    // Starts the helper for the session and waits until it reports ready.
    [[nodiscard]] virtual asio::awaitable<CaptureResult<void>> start_capture(std::string session_id) = 0;
    // Stops the running helper, waiting a bounded time for it to exit.
    [[nodiscard]] virtual asio::awaitable<CaptureResult<void>> stop_capture() = 0;
    // Keeps the list for later helpers and sends it to a running one.
    [[nodiscard]] virtual asio::awaitable<CaptureResult<void>> set_audio_exclusions(
        std::vector<std::string> bundle_ids) = 0;
};

// A backend that keeps the audio flag and the exclusion list but cannot start a helper.
[[nodiscard]] std::shared_ptr<CaptureBackend> unavailable_capture_backend(bool record_audio);

}  // namespace vantorel::daemon
