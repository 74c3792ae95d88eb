// Capture event ingestion: the consumer of one helper run's events, which turns every artifact
// the helper reports into vault data. A still becomes a moment with an OCR job (or the text of
// an identical earlier still); an audio segment is stored waiting for transcription; an
// accessibility snapshot is attached to the still it describes, or deletes that still when it
// shows an excluded application or web domain. A snapshot that arrives before its still is
// remembered, so the still is never stored. The consumer ends with the helper's `stopped`;
// a `failed` event, an error entry or an end of the events without `stopped` close the
// session (finish_failed_recording).
// Threading: one consumer task per helper run, taking one event at a time; vault work runs on
// the blocking pool, OCR follow-ups in tasks of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "vantorel/common/exclusion_rules.hpp"
#include "vantorel/daemon/capture/capture_state.hpp"
#include "vantorel/platform_linux/capture_backend.hpp"

namespace vantorel::daemon {

[[nodiscard]] asio::awaitable<void> consume_capture_events(SharedCaptureState state, std::string session_id,
                                                           platform_linux::CaptureEventStream events,
                                                           std::uint64_t run);

// Whether the state's exclusion rules of `kind` exclude `subject` (an application id, a web
// address); an absent one is never excluded.
[[nodiscard]] bool is_excluded(CaptureState& state, common::ExclusionKind kind,
                               const std::optional<std::string>& subject);

// Deletes the moment with its artifacts, retrying once after 250 ms; a second failure leaves
// it and is logged.
[[nodiscard]] asio::awaitable<void> delete_excluded_moment(CaptureState& state, std::string moment_id);

}  // namespace vantorel::daemon
