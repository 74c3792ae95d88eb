#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>

#include "vantorel/timeline/timeline_chrome_values.hpp"

namespace vantorel::timeline {
namespace {

TEST(DurationFormatterTest, ShortTexts) {
    const struct {
        std::int64_t ms;
        const char* text;
    } cases[] = {{0, "1m"},
                 {29999, "1m"},
                 {90000, "2m"},
                 {59 * 60000, "59m"},
                 {3570000, "1h"},
                 {3600000, "1h"},
                 {65 * 60000, "1h 5m"},
                 {120 * 60000, "2h"},
                 {-60000, "1m"},
                 {125 * 60000 + 29999, "2h 5m"}};
    for (const auto& c : cases) EXPECT_EQ(DurationFormatter::shortText(c.ms), c.text) << c.ms;
}

TEST(TimelineZoomTest, TrackPositionTapsAndDrags) {
    EXPECT_EQ(TimelineZoom::trackPosition(0.4), 0);
    EXPECT_EQ(TimelineZoom::trackPosition(0.1), 0);
    EXPECT_NEAR(TimelineZoom::trackPosition(5), 1, 1e-12);
    EXPECT_NEAR(TimelineZoom::trackPosition(9), 1, 1e-12);
    EXPECT_NEAR(TimelineZoom::trackPosition(1) * TimelineZoom::trackWidth, 53.7, 0.05);
    EXPECT_DOUBLE_EQ(TimelineZoom::stepped(0.45, TimelineZoom::zoomOutFactor), 0.4);
    EXPECT_DOUBLE_EQ(TimelineZoom::stepped(4.5, TimelineZoom::zoomInFactor), 5);
    EXPECT_NEAR(TimelineZoom::dragged(2, -130), 2 / std::exp(1.0), 1e-12);
    EXPECT_DOUBLE_EQ(TimelineZoom::dragged(1, -130), 0.4);
    EXPECT_DOUBLE_EQ(TimelineZoom::dragged(1, 300), 5);
}

TEST(RecordingStatusTest, EachDaemonStateIsTheRecordingStateOfItsName) {
    using S = DaemonRecordingState;
    using R = RecordingState;
    const std::pair<std::optional<S>, R> cases[] = {
        {std::nullopt, R::Unknown},   {S::idle, R::Idle},         {S::waiting, R::Waiting},
        {S::recording, R::Recording}, {S::stopping, R::Stopping}, {S::failed, R::Failed},
    };
    for (const auto& [daemon, shown] : cases) EXPECT_EQ(recordingState(daemon), shown) << int(shown);
}

TEST(RecordingStatusTest, LabelsHelpAndEnabledByState) {
    using S = RecordingState;
    using I = RecordingIndicator;
    const struct {
        S state;
        bool changing;
        RecordingStatus status;
    } cases[] = {
        {S::Idle, true, {I::Waiting, "Waiting", "Pause capture", false, false}},
        {S::Idle, false, {I::Paused, "Paused", "Resume capture", true, false}},
        {S::Stopping, false, {I::Pausing, "Pausing", "Pause capture", false, false}},
        {S::Unknown, false, {I::Offline, "Offline", "Resume capture", true, false}},
        {S::Unknown, true, {I::Waiting, "Waiting", "Pause capture", false, false}},
        {S::Failed, false, {I::Failed, "Failed", "Resume capture", true, false}},
        {S::Failed, true, {I::Failed, "Failed", "Resume capture", false, false}},
        {S::Recording, false, {I::Recording, "Recording", "Pause capture", true, true}},
        {S::Waiting, false, {I::Waiting, "Waiting", "Pause capture", true, false}},
    };
    for (const auto& c : cases) {
        const RecordingStatus status = RecordingStatus::of(c.state, c.changing);
        EXPECT_EQ(status, c.status) << int(c.state) << " " << c.changing << " " << status.label;
    }
}

}  // namespace
}  // namespace vantorel::timeline
