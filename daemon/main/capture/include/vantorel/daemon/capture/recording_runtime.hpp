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

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <asio/awaitable.hpp>

#include "vantorel/daemon/capture/capture_state.hpp"
#include "vantorel/daemon/settings/settings_state.hpp"

namespace vantorel::daemon {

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
// or another run is its helper by now; `why` is then the state's HelperFailed problem.
[[nodiscard]] asio::awaitable<void> finish_failed_recording(CaptureState& state, std::string session_id,
                                                            std::uint64_t run, std::string why);

// Pauses the recording for lack of disk space: the status says "failed" with `why` until the
// capture ticker finds the reserve free again, and then resumes by itself. Logged once per pause.
void note_disk_full(CaptureState& state, std::string why);

// Why no still may be asked for now, or nothing when one may: with the reserve free the
// recording goes on (ending a pause for lack of disk space), below it the recording pauses
// (note_disk_full) and the reason is answered. A disk that cannot be asked counts as roomy.
// Asks the disk on the blocking pool.
[[nodiscard]] asio::awaitable<std::optional<std::string>> short_of_disk_space(CaptureState& state);

// The protected ids and the user's excluded ids, sorted and unique, handed to the backend
// (which sends them when they changed and a helper runs). A failure is only logged.
[[nodiscard]] asio::awaitable<void> push_audio_exclusions(CaptureState& state);

// The recording as the settings change it. `share` hands out a share of the capture state, which
// the one that keeps these controls beside it owns; they hold no share themselves.
class CaptureRecordingControls final : public RecordingControls {
public:
    explicit CaptureRecordingControls(std::function<SharedCaptureState()> share) : share_(std::move(share)) {}

    [[nodiscard]] bool record_audio() const override;
    void set_record_audio(bool record_audio) override;
    asio::awaitable<std::optional<std::string>> restart() override;
    asio::awaitable<void> push_audio_exclusions() override;

private:
    std::function<SharedCaptureState()> share_;
};

}  // namespace vantorel::daemon
