#include "vantorel/recall_client/status_records.hpp"

#include "field_codec.hpp"

namespace vantorel::recall_client {
namespace detail {

template <>
struct RecordFields<DaemonStatus> {
    static const auto& fields() {
        static const auto list = std::tuple{
            Required{"daemon_version", &DaemonStatus::daemonVersion},
            Required{"protocol_version", &DaemonStatus::protocolVersion},
            Required{"schema_version", &DaemonStatus::schemaVersion},
            Required{"recording_state", &DaemonStatus::recordingState},
            Optional{"active_session_id", &DaemonStatus::activeSessionId},
            Optional{"host_build", &DaemonStatus::hostBuild},
            Optional{"last_error", &DaemonStatus::lastError},
        };
        return list;
    }
};

template <>
struct RecordFields<RecordStartResult> {
    static const auto& fields() {
        static const auto list = std::tuple{
            Optional{"session", &RecordStartResult::session},
            Optional{"session_id", &RecordStartResult::sessionId},
            Optional{"already_recording", &RecordStartResult::alreadyRecording},
        };
        return list;
    }
};

template <>
struct RecordFields<RecordStopResult> {
    static const auto& fields() {
        static const auto list = std::tuple{
            Optional{"session_id", &RecordStopResult::sessionId},
            Optional{"already_stopped", &RecordStopResult::alreadyStopped},
        };
        return list;
    }
};

template <>
struct RecordFields<CapturePauseResult> {
    static const auto& fields() {
        static const auto list = std::tuple{Required{"capture_paused", &CapturePauseResult::capturePaused}};
        return list;
    }
};

template <>
struct RecordFields<DaemonShutdownResult> {
    static const auto& fields() {
        static const auto list = std::tuple{
            Required{"stopping", &DaemonShutdownResult::stopping},
            Optional{"pid", &DaemonShutdownResult::pid},
        };
        return list;
    }
};

}  // namespace detail

std::optional<std::string> RecordStartResult::effectiveSessionId() const {
    if (session) return session->id;
    return sessionId;
}

VANTOREL_RECALL_RECORD_JSON(DaemonRecordingState);
VANTOREL_RECALL_RECORD_JSON(DaemonStatus);
VANTOREL_RECALL_RECORD_JSON(RecordStartResult);
VANTOREL_RECALL_RECORD_JSON(RecordStopResult);
VANTOREL_RECALL_RECORD_JSON(CapturePauseResult);
VANTOREL_RECALL_RECORD_JSON(DaemonShutdownResult);

}  // namespace vantorel::recall_client
