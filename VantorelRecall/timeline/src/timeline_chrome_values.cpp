#include "vantorel/timeline/timeline_chrome_values.hpp"

#include <algorithm>
#include <cmath>

namespace vantorel::timeline {

std::string DurationFormatter::shortText(std::int64_t milliseconds) {
    const std::int64_t minutes = std::max<std::int64_t>(std::llround(double(milliseconds) / 60000.0), 1);
    if (minutes < 60) return std::to_string(minutes) + "m";
    if (minutes % 60 == 0) return std::to_string(minutes / 60) + "h";
    return std::to_string(minutes / 60) + "h " + std::to_string(minutes % 60) + "m";
}

double TimelineZoom::clamped(double zoom) {
    return std::min(std::max(zoom, minimum), maximum);
}

double TimelineZoom::trackPosition(double zoom) {
    if (zoom <= minimum) return 0;
    return (std::log(std::min(zoom, maximum)) + 0.916290731874155) / 2.525728644308255;
}

double TimelineZoom::stepped(double zoom, double factor) {
    return clamped(zoom * factor);
}

double TimelineZoom::dragged(double originZoom, double dx) {
    return clamped(originZoom * std::exp(dx / dragPointsPerE));
}

RecordingState recordingState(std::optional<DaemonRecordingState> state) {
    if (!state) return RecordingState::Unknown;
    switch (*state) {
        case DaemonRecordingState::idle:
            return RecordingState::Idle;
        case DaemonRecordingState::waiting:
            return RecordingState::Waiting;
        case DaemonRecordingState::recording:
            return RecordingState::Recording;
        case DaemonRecordingState::stopping:
            return RecordingState::Stopping;
        case DaemonRecordingState::failed:
            return RecordingState::Failed;
    }
    return RecordingState::Unknown;
}

RecordingStatus RecordingStatus::of(RecordingState state, bool isChanging) {
    if (isChanging && (state == RecordingState::Unknown || state == RecordingState::Idle)) {
        state = RecordingState::Waiting;
    }
    RecordingStatus status;
    switch (state) {
        case RecordingState::Unknown:
            status = {RecordingIndicator::Offline, "Offline", "Resume capture"};
            break;
        case RecordingState::Idle:
            status = {RecordingIndicator::Paused, "Paused", "Resume capture"};
            break;
        case RecordingState::Waiting:
            status = {RecordingIndicator::Waiting, "Waiting", "Pause capture"};
            break;
        case RecordingState::Recording:
            status = {RecordingIndicator::Recording, "Recording", "Pause capture"};
            status.glows = true;
            break;
        case RecordingState::Stopping:
            status = {RecordingIndicator::Pausing, "Pausing", "Pause capture"};
            break;
        case RecordingState::Failed:
            status = {RecordingIndicator::Failed, "Failed", "Resume capture"};
            break;
    }
    status.enabled = !isChanging && status.indicator != RecordingIndicator::Pausing;
    return status;
}

}  // namespace vantorel::timeline
