// The daemon's one connection to the capture helper: starts one helper process per recording
// session, sends it commands on its standard input, turns every line it prints into a typed
// entry of a bounded event stream, and stops it within fixed bounds.
//
// Every started helper has its own event stream (128 entries; a full stream holds the helper
// back through its pipe, nothing is dropped). start_capture() hands it out; it ends once that
// helper's output has ended and every entry was taken. So the events of an earlier helper can
// never reach the wait for a new helper's `ready`, nor be imported under a later session, and
// a helper that dies without a word shows as the end of its stream.
//
// Helper output is outside input: lines over 1 MiB are dropped with one log line without being
// held, a line that is not UTF-8 or does not decode is an InvalidJson entry of its own (the
// next line is read as usual), copies of lines in the log are cut short, and an artifact whose
// path is not a bare file name inside the staging directory is refused and logged, never queued.
//
// Threading: every member is safe to call from any thread or task. One asynchronous lock
// serialises everything that talks to the helper (starts, commands, stops); the exclusion
// list has a short blocking lock of its own, never held across a wait, and is taken after
// the helper lock, never before it. Dropping the backend kills a helper that still runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "vantorel/common/async_mutex.hpp"
#include "vantorel/common/mutex.hpp"
#include "vantorel/platform_linux/capture_config.hpp"
#include "vantorel/platform_linux/capture_error.hpp"
#include "vantorel/platform_linux/capture_event.hpp"

namespace vantorel::platform_linux {

struct CaptureLogs;

// A decoded event, or an error entry (a line that did not decode, or a failed read).
using CaptureEntry = std::expected<CaptureEvent, CaptureError>;

inline constexpr std::size_t kCaptureEventCapacity = 128;
inline constexpr std::size_t kMaxHelperLineBytes = 1024 * 1024;
// The helper's standard error goes to the daemon's log a line at a time: each cut to this many
// bytes, and at most kHelperLogLineLimit of them in each of the log's windows.
inline constexpr std::size_t kMaxHelperLogLineBytes = 1000;
inline constexpr std::size_t kHelperLogLineLimit = 50;

// The events of one started helper. Copies share the stream.
class CaptureEventStream {
public:
    // A stream of no helper, ended from the start.
    CaptureEventStream() = default;

    // The oldest entry, waiting until there is one; nothing once the helper's output has ended
    // and every entry was taken. Callers queue behind each other; a caller that gives up (its
    // wait cancelled, say by a time-out) loses no entry.
    [[nodiscard]] asio::awaitable<std::optional<CaptureEntry>> next_event() const;

private:
    friend class LinuxCaptureBackend;
    struct State;
    explicit CaptureEventStream(std::shared_ptr<State> state) noexcept : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

class LinuxCaptureBackend {
public:
    // Checks nothing and starts nothing. Helper processes, pipes and reader tasks live on
    // `executor`; creating the staging directory runs on `blocking`.
    LinuxCaptureBackend(asio::any_io_executor executor, asio::any_io_executor blocking, CaptureConfig config);
    LinuxCaptureBackend(const LinuxCaptureBackend&) = delete;
    LinuxCaptureBackend& operator=(const LinuxCaptureBackend&) = delete;
    ~LinuxCaptureBackend();

    [[nodiscard]] const CaptureConfig& config() const noexcept { return config_; }

    // Read once per start, so a change takes effect at the next start.
    [[nodiscard]] bool record_audio() const noexcept;
    void set_record_audio(bool record) noexcept;

    // Starts a helper, sends it the stored exclusion list as its first line and starts its
    // reader; does not wait for `ready` (that is the first entry of the returned stream).
    [[nodiscard]] asio::awaitable<std::expected<CaptureEventStream, CaptureError>> start_capture();
    // Asks the running helper for one still.
    [[nodiscard]] asio::awaitable<std::expected<void, CaptureError>> capture_screen(std::string request_id);
    // Stores the list (in the caller's order) and sends it when it changed and a helper runs.
    [[nodiscard]] asio::awaitable<std::expected<void, CaptureError>> set_excluded_bundle_ids(
        std::vector<std::string> bundle_ids);
    // Sends `stop`, waits up to 10 s for the helper to exit (then kills it) and up to 10 s
    // more for its reader to queue the last lines. The backend is idle afterwards, whatever
    // the outcome.
    [[nodiscard]] asio::awaitable<std::expected<void, CaptureError>> stop_capture();

private:
    struct RunningShim;

    [[nodiscard]] asio::awaitable<std::expected<void, CaptureError>> write_excluded_bundles(RunningShim& shim);

    asio::any_io_executor executor_;
    asio::any_io_executor blocking_;
    const CaptureConfig config_;
    std::atomic<bool> record_audio_;

    common::Mutex excluded_mutex_;
    std::vector<std::string> excluded_bundle_ids_ GUARDED_BY(excluded_mutex_);

    common::AsyncMutex running_mutex_;
    std::unique_ptr<RunningShim> running_;  // guarded by running_mutex_; empty while idle

    const std::shared_ptr<CaptureLogs> logs_;
};

}  // namespace vantorel::platform_linux
