#include "vantorel/daemon/capture/recording_runtime.hpp"

#include <sys/statvfs.h>

#include <atomic>
#include <utility>
#include <variant>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "vantorel/common/byte_count.hpp"
#include "vantorel/common/clock.hpp"
#include "vantorel/common/uuid.hpp"
#include "vantorel/daemon/capture/capture_state.hpp"
#include "vantorel/daemon/capture/capture_ingestion.hpp"
#include "vantorel/daemon/runtime/blocking_work.hpp"
#include "vantorel/daemon/runtime/daemon_log.hpp"

namespace vantorel::daemon {
namespace {

using namespace asio::experimental::awaitable_operators;
using platform_linux::CaptureEvent;
using platform_linux::CaptureEventStream;

// Clears the flag however the request ends, a cancelled ticker included: the GOP packer
// waits while it is set.
struct InFlight {
    explicit InFlight(std::atomic<bool>& flag) : flag_(flag) { flag_.store(true); }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    ~InFlight() { flag_.store(false); }

private:
    std::atomic<bool>& flag_;
};

// The failure text of the helper's first entry; nothing for `ready`.
std::optional<std::string> ready_failure(const std::optional<platform_linux::CaptureEntry>& entry,
                                         common::Logger& log) {
    if (!entry) return "capture helper exited before it was ready";
    if (!*entry) return entry->error().text();
    const CaptureEvent& event = **entry;
    if (const auto* ready = std::get_if<CaptureEvent::Ready>(&event.value)) {
        log.log("shim ready display={} {}x{}", ready->display_id, ready->width, ready->height);
        return std::nullopt;
    }
    if (const auto* failed = std::get_if<CaptureEvent::Failed>(&event.value)) {
        return fmt::format("capture startup failed [{}]: {}", failed->code, failed->message);
    }
    return fmt::format("capture helper returned {} before it was ready", platform_linux::debug_string(event));
}

asio::awaitable<std::optional<std::string>> wait_for_ready(const CaptureEventStream& events, common::Logger& log) {
    asio::steady_timer timer(co_await asio::this_coro::executor, kShimReadyWait);
    auto first = co_await (events.next_event() || timer.async_wait(asio::use_awaitable));
    if (first.index() == 1) co_return "capture helper did not become ready within 30 seconds";
    co_return ready_failure(std::get<0>(first), log);
}

// A helper that fails says why on its output and then goes, so a still request can find it gone
// before its last words are read. Its events end the session with those words (or with its
// quitting without a word) well within this time; only a helper that neither reads its requests
// nor ends its output leaves the request's own failure to say why.
constexpr auto kHelperLastWordsGrace = std::chrono::seconds(2);

asio::awaitable<void> finish_unless_the_helper_says_why(SharedCaptureState state, std::string session_id,
                                                        std::uint64_t run, std::string why) {
    asio::steady_timer grace(co_await asio::this_coro::executor, kHelperLastWordsGrace);
    co_await grace.async_wait(asio::use_awaitable);
    co_await finish_failed_recording(*state, std::move(session_id), run, std::move(why));
}

// One still request per interval; the first right away, missed ticks one after another. A
// failed request ends the session: its helper can no longer take stills. Every tick is noted for
// the packer, which times its passes between ticks, also those that ask for nothing (capture
// paused, the disk short of space): a tick left out would look overdue to it for as long as the
// pause lasts.
asio::awaitable<void> run_capture_ticker(SharedCaptureState state, std::string session_id, std::uint64_t run) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    auto next_tick = common::steady_now();
    for (;;) {
        timer.expires_at(next_tick);
        co_await timer.async_wait(asio::use_awaitable);
        next_tick += state->capture_interval;
        state->last_tick_ms->store(common::steady_now_ms());
        if (state->on_tick) state->on_tick();
        if (state->capture_paused->load()) continue;
        if (co_await short_of_disk_space(*state)) continue;

        std::expected<void, platform_linux::CaptureError> requested;
        {
            const InFlight in_flight(*state->capture_in_flight);
            std::string request_id = common::new_uuid_v7();
            requested = co_await state->capture->capture_screen(std::move(request_id));
        }
        if (requested) continue;
        daemon_log().log("capture request failed: {}", requested.error().text());
        // Closing the session cancels this ticker, so it runs as a task of its own.
        asio::co_spawn(state->runtime,
                       finish_unless_the_helper_says_why(
                           state, std::move(session_id), run,
                           "recording stopped: a still could not be asked for: " + requested.error().text()),
                       asio::detached);
        co_return;
    }
}

asio::awaitable<void> end_vault_session(CaptureState& state, std::string session_id) {
    auto end = [session_id = std::move(session_id), ended_at_ms = common::now_ms()](store::Vault& vault) {
        return vault.moments().end_session(session_id, ended_at_ms);
    };
    if (auto ended = co_await state.vault.run(std::move(end)); !ended) {
        state.runtime_log.log("could not end the session: {}", ended.error().text());
    }
}

}  // namespace

void note_disk_full(CaptureState& state, std::string why) {
    if (state.problems.note(RecordingProblemKind::ShortOfSpace, why)) state.runtime_log.log("{}", why);
}

asio::awaitable<std::optional<std::string>> short_of_disk_space(CaptureState& state) {
    auto probe = [dir = state.data_dir]() -> std::optional<std::uint64_t> {
        struct statvfs disk {};
        if (::statvfs(dir.c_str(), &disk) != 0) return std::nullopt;
        return std::uint64_t(disk.f_bavail) * std::uint64_t(disk.f_frsize);
    };
    const std::optional<std::uint64_t> free_bytes = co_await run_blocking(state.blocking, std::move(probe));
    if (free_bytes && *free_bytes < kRecordingDiskReserveBytes) {
        const std::string free_text = *free_bytes == 0 ? "nothing" : common::format_byte_count(*free_bytes);
        std::string why =
            fmt::format("recording paused: the disk of {} has {} free, and recording needs at least {}",
                        state.data_dir.string(), free_text, common::format_byte_count(kRecordingDiskReserveBytes));
        note_disk_full(state, why);
        co_return why;
    }
    if (state.problems.clear(RecordingProblemKind::ShortOfSpace)) {
        state.runtime_log.log("recording resumed: disk space has returned");
    }
    co_return std::nullopt;
}

asio::awaitable<void> push_audio_exclusions(CaptureState& state) {
    auto exclusions = state.exclusion_rules.get().excluded_applications();
    auto sent = co_await state.capture->set_excluded_bundle_ids(std::move(exclusions));
    if (!sent) {
        daemon_log().log("could not send the audio exclusion list to the capture helper: {}", sent.error().text());
    }
}

asio::awaitable<std::optional<std::string>> start_capture_runtime(SharedCaptureState shared, std::string session_id) {
    CaptureState& state = *shared;
    state.capture_in_flight->store(true);
    co_await push_audio_exclusions(state);
    auto started = co_await state.capture->start_capture();
    if (!started) {
        state.capture_in_flight->store(false);
        state.runtime_log.log("start_capture failed: {}", started.error().text());
        co_return started.error().text();
    }
    state.runtime_log.log("waiting up to 30s for shim ready (session {})", session_id);
    auto failure = co_await wait_for_ready(*started, state.runtime_log);
    state.capture_in_flight->store(false);
    if (failure) {
        (void)co_await state.capture->stop_capture();
        co_return failure;
    }

    const std::uint64_t run = state.helper_runs.fetch_add(1) + 1;
    auto lock = co_await state.recording.mutex.lock();
    auto& runtime = state.recording.runtime;
    // The consumer starts only once its run is the session's helper, so a failure it meets
    // right away still closes the session.
    if (runtime.session.id() == session_id) {
        runtime.capture_task = SessionTask::spawn(state.runtime, run_capture_ticker(shared, session_id, run));
        runtime.events_task = SessionTask::spawn(
            state.runtime, consume_capture_events(shared, std::move(session_id), std::move(*started), run));
        runtime.helper_run = run;
        co_return std::nullopt;
    }
    // Stopped or replaced while the helper started: the helper goes again, and what it
    // reported meanwhile is still imported under its own session.
    (void)co_await state.capture->stop_capture();
    lock.unlock();
    asio::co_spawn(state.runtime, consume_capture_events(shared, std::move(session_id), std::move(*started), run),
                   asio::detached);
    co_return std::nullopt;
}

asio::awaitable<std::optional<std::string>> restart_capture_runtime(SharedCaptureState shared) {
    CaptureState& state = *shared;
    std::string session_id;
    std::unique_ptr<SessionTask> consumer;
    {
        auto lock = co_await state.recording.mutex.lock();
        auto& runtime = state.recording.runtime;
        if (!runtime.session.id()) co_return std::nullopt;
        session_id = *runtime.session.id();
        if (runtime.capture_task) runtime.capture_task->abort();
        runtime.capture_task.reset();
        consumer = std::move(runtime.events_task);
        runtime.helper_run = 0;
    }
    std::optional<std::string> failure;
    auto stopped = co_await state.capture->stop_capture();
    if (!stopped && stopped.error().kind != platform_linux::CaptureError::Kind::NotRunning) {
        failure = stopped.error().text();
    } else {
        if (consumer) co_await consumer->wait(kEventTaskStopWait);
        failure = co_await start_capture_runtime(shared, session_id);
    }
    // No helper records the session now; leaving it open would report a recording that is
    // not happening.
    if (failure) co_await finish_failed_recording(state, std::move(session_id), 0, "recording stopped: " + *failure);
    co_return failure;
}

asio::awaitable<void> finish_failed_recording(CaptureState& state, std::string session_id, std::uint64_t run,
                                              std::string why) {
    {
        auto lock = co_await state.recording.mutex.lock();
        auto& runtime = state.recording.runtime;
        if (runtime.session.id() != session_id || runtime.helper_run != run) co_return;
        // Before the session ends, so no status in between reads a plain idle.
        state.problems.note(RecordingProblemKind::HelperFailed, std::move(why));
        (void)runtime.session.end();
        runtime.helper_run = 0;
        const auto ticker = std::move(runtime.capture_task);
        const auto consumer = std::move(runtime.events_task);
        state.recording_active->store(false);
        state.last_tick_ms->store(0);
        if (ticker) ticker->abort();
        // Under the lock, so a record_start that follows finds the backend idle.
        (void)co_await state.capture->stop_capture();
    }
    co_await end_vault_session(state, std::move(session_id));
}

bool CaptureRecordingControls::record_audio() const {
    return share_()->capture->record_audio();
}

void CaptureRecordingControls::set_record_audio(bool record_audio) {
    share_()->capture->set_record_audio(record_audio);
}

asio::awaitable<std::optional<std::string>> CaptureRecordingControls::restart() {
    return restart_capture_runtime(share_());
}

asio::awaitable<void> CaptureRecordingControls::push_audio_exclusions() {
    const SharedCaptureState state = share_();
    co_await daemon::push_audio_exclusions(*state);
}

}  // namespace vantorel::daemon
