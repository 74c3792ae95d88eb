#include "vantorel/daemon/capture/recording.hpp"
#include "vantorel/daemon/runtime/daemon_log.hpp"

#include <cstdio>

#include <unistd.h>

#include <fmt/format.h>

#include "vantorel/common/clock.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/daemon/capture/capture_state.hpp"
#include "vantorel/daemon/capture/memory_episodes.hpp"
#include "vantorel/daemon/capture/recording_runtime.hpp"
#include "vantorel/daemon/wire/wire_records.hpp"
#include "vantorel/protocol/status_records.hpp"
#include "vantorel/store/core/schema.hpp"

namespace vantorel::daemon {
namespace {

using protocol::JsonValue;
using protocol::RecordingState;
using protocol::Response;

asio::awaitable<store::StoreResult<void>> end_session(CaptureState& state, std::string session_id) {
    auto job = [session_id = std::move(session_id), ended_at_ms = common::now_ms()](store::Vault& vault) {
        return vault.moments().end_session(session_id, ended_at_ms);
    };
    co_return co_await state.vault.run(std::move(job));
}

// The event task's outcome does not matter to the callers; only that it has had its time.
asio::awaitable<void> let_event_task_finish(std::unique_ptr<SessionTask> event_task) {
    if (event_task) co_await event_task->wait(kEventTaskStopWait);
}

// Idle spans are bookkeeping of the activity index; a failure there never holds up recording.
asio::awaitable<void> end_idle_spans(CaptureState& state) {
    auto end = [ended_at_ms = common::now_ms()](store::Vault& vault) {
        return vault.activity().end_open_idle_spans(ended_at_ms);
    };
    (void)co_await state.vault.run(std::move(end));
}

// A client's reason as the status repeats it: a request may carry megabytes of it.
std::string kept_reason(std::string_view reason) {
    return std::string(common::truncate_scalars(reason, 256));
}

asio::awaitable<void> begin_idle_span(CaptureState& state, std::string reason) {
    auto begin = [started_at_ms = common::now_ms(), reason = std::move(reason)](store::Vault& vault) {
        return vault.activity().begin_idle_span(started_at_ms, reason);
    };
    (void)co_await state.vault.run(std::move(begin));
}

}  // namespace

Response status(SharedCaptureState state) {
    protocol::Status reply;
    reply.schema_version = static_cast<std::uint32_t>(store::kCurrentSchemaVersion);
    const auto recording = state->recording.runtime.session.published();
    if (recording->session_id) {
        reply.recording_state = recording->has_moment ? RecordingState::Recording : RecordingState::Waiting;
        reply.active_session_id = recording->session_id;
        if (auto problem = state->problems.reported(true)) {
            reply.recording_state = RecordingState::Failed;
            reply.last_error = problem->text();
        }
    } else if (auto problem = state->problems.reported(false)) {
        reply.recording_state = RecordingState::Failed;
        reply.last_error = problem->text();
    } else {
        reply.stop_reason = state->stop_reason.get();
    }
    reply.capture_pause_reason = state->capture_pause_reason.get();
    reply.host_build = state->host_build;
    return Response::success(reply);
}

namespace {

// The new session, begun in the recording runtime; the reply instead when a session already
// records or none could be created.
asio::awaitable<std::expected<store::Session, Response>> begin_session(
    CaptureState& state, const std::optional<std::string>& short_of_space) {
    auto lock = co_await state.recording.mutex.lock();
    auto& runtime = state.recording.runtime;
    if (const auto& running = runtime.session.id()) {
        if (short_of_space) co_return std::unexpected(Response::failure(*short_of_space));
        // Nor that it records while no still of the session can be taken.
        if (auto failing = state.problems.get(RecordingProblemKind::StillsFailing)) {
            co_return std::unexpected(Response::failure(failing->text()));
        }
        state.record_start_log.log("already recording session {}", *running);
        co_return std::unexpected(Response::success(JsonValue{{"session_id", *running}, {"already_recording", true}}));
    }
    auto create = [started_at_ms = common::now_ms()](store::Vault& vault) {
        return vault.moments().create_session(started_at_ms);
    };
    auto created = co_await state.vault.run(std::move(create));
    if (!created) {
        state.record_start_log.log("failed to create session: {}", created.error().text());
        co_return std::unexpected(Response::failure(created.error().text()));
    }
    state.record_start_log.log("session {} audio={}", created->id, state.capture->record_audio());
    runtime.session.begin(created->id);
    state.problems.clear(RecordingProblemKind::HelperFailed);
    state.problems.clear(RecordingProblemKind::StillsFailing);
    state.stop_reason.set(std::nullopt);
    runtime.helper_run = 0;
    state.recording_active->store(true, std::memory_order_release);
    co_return std::move(*created);
}

// Undoes a session whose capture never started.
asio::awaitable<void> abandon_session(CaptureState& state, const std::string& session_id, const std::string& failure) {
    state.record_start_log.log("capture runtime failed: {}", failure);
    if (auto ended = co_await end_session(state, session_id); !ended) {
        state.record_start_log.log("could not end the session that did not start: {}", ended.error().text());
    }
    // A capture that never started recorded nothing: the session goes instead of staying as an
    // empty one of a few milliseconds.
    auto discard = [session_id](store::Vault& vault) { return vault.moments().discard_empty_session(session_id); };
    if (auto discarded = co_await state.vault.run(std::move(discard)); !discarded) {
        state.record_start_log.log("could not remove the session that did not start: {}", discarded.error().text());
    }
    auto lock = co_await state.recording.mutex.lock();
    auto& runtime = state.recording.runtime;
    // A record_stop (or a later record_start) may have taken over meanwhile; its session and
    // its flag are not this failure's to clear.
    if (runtime.session.id() != session_id) co_return;
    // The status says why nothing records, as after a helper that failed mid-session, rather
    // than reading as a recording the user paused.
    state.problems.note(RecordingProblemKind::HelperFailed, "recording could not start: " + failure);
    (void)runtime.session.end();
    state.recording_active->store(false, std::memory_order_release);
}

}  // namespace

asio::awaitable<Response> record_start(SharedCaptureState shared) {
    CaptureState& state = *shared;
    co_await end_idle_spans(state);
    // The disk is asked first: while the space is short the start says why, rather than that it
    // is recording when not one still could be stored. A session it starts meanwhile waits, as a
    // recording paused for lack of space does, and records by itself once space returns.
    const std::optional<std::string> short_of_space = co_await short_of_disk_space(state);
    if (short_of_space) state.record_start_log.log("{}", *short_of_space);
    auto session = co_await begin_session(state, short_of_space);
    if (!session) co_return std::move(session.error());

    if (auto failure = co_await start_capture_runtime(shared, session->id)) {
        co_await abandon_session(state, session->id, *failure);
        co_return Response::failure(*failure);
    }
    if (short_of_space) {
        state.record_start_log.log("session {} waits for disk space", session->id);
        co_return Response::failure(*short_of_space);
    }
    state.record_start_log.log("session {} is recording", session->id);
    co_return Response::success(JsonValue{{"session", JsonValue(*session)}});
}

asio::awaitable<Response> record_stop(SharedCaptureState shared, std::optional<std::string> reason) {
    CaptureState& state = *shared;
    co_await flush_memory_episode(state);
    co_await begin_idle_span(state, reason.value_or("pause"));
    std::string session_id;
    std::unique_ptr<SessionTask> capture_loop;
    std::unique_ptr<SessionTask> event_task;
    {
        auto lock = co_await state.recording.mutex.lock();
        auto& runtime = state.recording.runtime;
        // A stop takes the recording a failing helper ended as stopped by the user.
        state.problems.clear(RecordingProblemKind::HelperFailed);
        state.problems.clear(RecordingProblemKind::StillsFailing);
        auto running = runtime.session.end();
        if (!running) co_return Response::success(JsonValue{{"already_stopped", true}});
        session_id = std::move(*running);
        state.stop_reason.set(kept_reason(reason.value_or("pause")));
        state.last_tick_ms->store(0, std::memory_order_release);
        state.recording_active->store(false, std::memory_order_release);
        runtime.helper_run = 0;
        capture_loop = std::move(runtime.capture_task);
        event_task = std::move(runtime.events_task);
    }
    if (capture_loop) capture_loop->abort();
    capture_loop.reset();

    auto stopped = co_await state.capture->stop_capture();
    // A helper already gone was stopped by another request (a start that lost its session, a
    // failed run's close): nothing of this stop went wrong.
    if (!stopped && stopped.error().kind == platform_linux::CaptureError::Kind::NotRunning) stopped = {};
    co_await let_event_task_finish(std::move(event_task));
    auto ended = co_await end_session(state, session_id);

    if (stopped && ended) co_return Response::success(JsonValue{{"session_id", session_id}});
    if (stopped) co_return Response::failure(ended.error().text());
    if (ended) {
        co_return Response::failure(
            fmt::format("session closed, but capture helper did not stop cleanly: {}", stopped.error().text()));
    }
    co_return Response::failure(
        fmt::format("capture stop failed: {}; session close failed: {}", stopped.error().text(), ended.error().text()));
}

Response capture_set_paused(SharedCaptureState state, bool paused, const std::optional<std::string>& reason) {
    state->capture_paused->store(paused, std::memory_order_release);
    state->capture_pause_reason.set(paused ? std::optional(kept_reason(reason.value_or(""))) : std::nullopt);
    state->pause_log.log("paused={} reason={}", paused,
                         reason ? common::quoted_client_text(*reason) : std::string("-"));
    return Response::success(JsonValue{{"capture_paused", paused}});
}

Response request_shutdown(SharedCaptureState state) {
    state->shutdown.set(true);
    return Response::success(JsonValue{{"stopping", true}, {"pid", static_cast<std::int64_t>(::getpid())}});
}

}  // namespace vantorel::daemon
