#include "vantorel/recall_client/recall_tuning.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantorel::recall_client::RecallGeometry {
namespace {

// The drag's target before limiting, or nothing when the drag cannot move anything. Step
// counts outside the signed range, and sums leaving it, saturate.
std::optional<std::int64_t> drag_target(double translation, std::int64_t origin, std::int64_t count,
                                        double pointsPerMoment) noexcept {
    if (count < 1 || !(pointsPerMoment > 0)) return std::nullopt;
    const double steps = std::round(-translation / pointsPerMoment);
    using Limits = std::numeric_limits<std::int64_t>;
    if (std::isnan(steps)) return origin;
    if (steps >= 9.223372036854775808e18) return Limits::max();
    if (steps < -9.223372036854775808e18) return Limits::min();
    std::int64_t target = 0;
    if (__builtin_add_overflow(origin, static_cast<std::int64_t>(steps), &target)) {
        return steps > 0 ? Limits::max() : Limits::min();
    }
    return target;
}

}  // namespace

double controlBarTopPadding(double safeAreaTop, double minimum, double clearance) noexcept {
    const double padded = safeAreaTop + clearance;
    return padded >= minimum ? padded : minimum;
}

double overlaySettingsReservedWidth(double buttonSize, double groupGap) noexcept {
    return buttonSize + groupGap;
}

double detailsMenuTopPadding(double chromeTopPadding, double buttonSize, double gap) noexcept {
    return chromeTopPadding + buttonSize + gap;
}

std::optional<std::int64_t> clampedIndex(std::int64_t index, std::int64_t count) noexcept {
    if (count < 1) return std::nullopt;
    return std::clamp<std::int64_t>(index, 0, count - 1);
}

std::optional<std::int64_t> index(double dragTranslation, std::int64_t originIndex, std::int64_t count,
                                  double pointsPerMoment) noexcept {
    const auto target = drag_target(dragTranslation, originIndex, count, pointsPerMoment);
    if (!target) return std::nullopt;
    return std::clamp<std::int64_t>(*target, 0, count - 1);
}

std::int64_t timelinePosition(double dragTranslation, std::int64_t originPosition, std::int64_t momentCount,
                              double pointsPerMoment) noexcept {
    const auto target = drag_target(dragTranslation, originPosition, momentCount, pointsPerMoment);
    if (!target) return 0;
    return std::clamp<std::int64_t>(*target, 0, momentCount);
}

std::optional<std::int64_t> liveScrollStep(double delta) noexcept {
    if (delta > 0) return -1;
    return std::nullopt;
}

double accumulatedScrollDelta(double current, double incoming, double maximum) noexcept {
    if (!(maximum > 0)) return 0;
    return std::clamp(current + incoming, -maximum, maximum);
}

DrainedScroll drainScrollDelta(double pending, double maximumPerFrame) noexcept {
    if (!(maximumPerFrame > 0)) return {0, pending};
    const double emitted = std::clamp(pending, -maximumPerFrame, maximumPerFrame);
    return {emitted, pending - emitted};
}

}  // namespace vantorel::recall_client::RecallGeometry
