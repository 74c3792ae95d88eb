// Small declarations every part of the recall interface shares: the timeline's load state,
// the visual tuning handed from the overlay to the recall view, and fixed layout measures
// with the pure functions that turn drags and scroll deltas into positions. Lengths are points.
// Threading: values and pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace vantorel::recall_client {

struct RecallLoadState {
    struct Processing {
        std::string message;
        bool operator==(const Processing&) const = default;
    };
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    struct Loading {
        bool operator==(const Loading&) const = default;
    };
    struct Ready {
        bool operator==(const Ready&) const = default;
    };

    std::variant<Processing, Failed, Loading, Ready> value;
    bool operator==(const RecallLoadState&) const = default;
};

struct RecallVisualTuning {
    double topScrimOpacity = 0;
    double bottomScrimOpacity = 0;
    double timelineDensity = 0;
    double timelineSegmentHeight = 0;
    double timelineSegmentGap = 0;
    double dragPointsPerMoment = 0;

    [[nodiscard]] static constexpr RecallVisualTuning standard() noexcept { return {0.29, 0.5, 0.12, 48, 2, 54}; }
    bool operator==(const RecallVisualTuning&) const = default;
};

namespace RecallGeometry {

inline constexpr double overlayChromeButtonSize = 40;
inline constexpr double overlayChromeMargin = 26;
inline constexpr double overlayChromeItemGap = 10;
inline constexpr double daySummaryPanelWidth = 392;
inline constexpr double daySummaryMaxHeight = 520;
inline constexpr double daySummaryListMaxHeight = 460;
inline constexpr double daySummaryCornerRadius = 16;
inline constexpr double appIdentityTitleMaxWidth = 320;

struct DrainedScroll {
    double emitted = 0;
    double remaining = 0;
    bool operator==(const DrainedScroll&) const = default;
};

[[nodiscard]] double controlBarTopPadding(double safeAreaTop, double minimum, double clearance) noexcept;
[[nodiscard]] double overlaySettingsReservedWidth(double buttonSize, double groupGap) noexcept;
[[nodiscard]] double detailsMenuTopPadding(double chromeTopPadding, double buttonSize, double gap) noexcept;
// Nothing for a count below 1; else the index kept within 0 and count - 1.
[[nodiscard]] std::optional<std::int64_t> clampedIndex(std::int64_t index, std::int64_t count) noexcept;
// A drag to the left moves forward: steps = -translation / pointsPerMoment, halves away from zero.
[[nodiscard]] std::optional<std::int64_t> index(double dragTranslation, std::int64_t originIndex, std::int64_t count,
                                                double pointsPerMoment) noexcept;
// As index, but a position may stand one past the last moment.
[[nodiscard]] std::int64_t timelinePosition(double dragTranslation, std::int64_t originPosition,
                                            std::int64_t momentCount, double pointsPerMoment) noexcept;
[[nodiscard]] std::optional<std::int64_t> liveScrollStep(double delta) noexcept;
[[nodiscard]] double accumulatedScrollDelta(double current, double incoming, double maximum) noexcept;
[[nodiscard]] DrainedScroll drainScrollDelta(double pending, double maximumPerFrame) noexcept;

}  // namespace RecallGeometry
}  // namespace vantorel::recall_client
