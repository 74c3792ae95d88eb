// The value side of the controls around the timeline: the short duration text of the track's
// tooltips and labels, the zoom strip's logarithmic mapping and its tap and drag rules, and the
// capture-status capsule's label, tooltip and enabled state. Pure functions; any thread.
#pragma once

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vantorel/recall_client/status_records.hpp"

namespace vantorel::timeline {

namespace DurationFormatter {
// "1m" at least; "59m", "1h", "1h 5m".
std::string shortText(std::int64_t milliseconds);
}  // namespace DurationFormatter

namespace TimelineZoom {
inline constexpr double minimum = 0.4;
inline constexpr double maximum = 5;
inline constexpr double trackWidth = 148;
inline constexpr double dragPointsPerE = 130;
inline constexpr double zoomOutFactor = 0.8;
inline constexpr double zoomInFactor = 1.25;

double clamped(double zoom);
// 0 at the minimum zoom to 1 at the maximum, logarithmically.
double trackPosition(double zoom);
double stepped(double zoom, double factor);
// The zoom a drag of dx points gives, always from the zoom at the drag's start.
double dragged(double originZoom, double dx);
}  // namespace TimelineZoom

using recall_client::DaemonRecordingState;

// The capture-status capsule's dot; QML reads them as `RecordingIndicator.Paused` and so on.
namespace RecordingIndicators {
Q_NAMESPACE
QML_NAMED_ELEMENT(RecordingIndicator)
enum class RecordingIndicator { Paused, Waiting, Recording, Pausing, Failed, Offline };
Q_ENUM_NS(RecordingIndicator)
}  // namespace RecordingIndicators
using RecordingIndicators::RecordingIndicator;

// The daemon's recording state as the capsule is given it, Unknown while no status has been
// read; QML reads them as `RecordingState.Idle` and so on.
namespace RecordingStates {
Q_NAMESPACE
QML_NAMED_ELEMENT(RecordingState)
enum class RecordingState { Unknown, Idle, Waiting, Recording, Stopping, Failed };
Q_ENUM_NS(RecordingState)
}  // namespace RecordingStates
using RecordingStates::RecordingState;

// The state a status read from the daemon holds; Unknown without one.
[[nodiscard]] RecordingState recordingState(std::optional<DaemonRecordingState> state);

struct RecordingStatus {
    RecordingIndicator indicator = RecordingIndicator::Offline;
    std::string_view label;
    std::string_view help;
    bool enabled = true;
    bool glows = false;

    static RecordingStatus of(RecordingState state, bool isChanging);
    bool operator==(const RecordingStatus&) const = default;
};

}  // namespace vantorel::timeline
