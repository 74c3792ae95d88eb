// The application's records of the status reply and of the replies that start, stop and pause
// recording and shut the daemon down. Decoding and encoding: record_json.hpp.
// Threading: plain values; copied from the client's worker thread to the interface.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vantorel/recall_client/recall_records.hpp"
#include "vantorel/recall_client/wire_names.hpp"

namespace vantorel::recall_client {

enum class DaemonRecordingState : std::uint8_t { idle, waiting, recording, stopping, failed };

template <>
struct WireNames<DaemonRecordingState> {
    static constexpr std::array<std::pair<DaemonRecordingState, std::string_view>, 5> table{{
        {DaemonRecordingState::idle, "idle"},
        {DaemonRecordingState::waiting, "waiting"},
        {DaemonRecordingState::recording, "recording"},
        {DaemonRecordingState::stopping, "stopping"},
        {DaemonRecordingState::failed, "failed"},
    }};
};

struct DaemonStatus {
    std::string daemonVersion;
    std::int64_t protocolVersion = 0;
    std::int64_t schemaVersion = 0;
    DaemonRecordingState recordingState = DaemonRecordingState::idle;
    std::optional<std::string> activeSessionId;
    std::optional<std::string> hostBuild;
    // Why the active session records nothing while it is failed (such as a disk short of space).
    std::optional<std::string> lastError;

    bool operator==(const DaemonStatus&) const = default;
};

struct RecordStartResult {
    std::optional<RecallSession> session;
    std::optional<std::string> sessionId;
    std::optional<bool> alreadyRecording;

    // The session being recorded now: the nested session's id when present, else sessionId.
    [[nodiscard]] std::optional<std::string> effectiveSessionId() const;
    bool operator==(const RecordStartResult&) const = default;
};

struct RecordStopResult {
    std::optional<std::string> sessionId;
    std::optional<bool> alreadyStopped;

    bool operator==(const RecordStopResult&) const = default;
};

struct CapturePauseResult {
    bool capturePaused = false;

    bool operator==(const CapturePauseResult&) const = default;
};

struct DaemonShutdownResult {
    bool stopping = false;
    std::optional<std::int32_t> pid;

    bool operator==(const DaemonShutdownResult&) const = default;
};

}  // namespace vantorel::recall_client
