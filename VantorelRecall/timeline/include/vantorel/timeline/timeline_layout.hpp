// The timeline's value logic: consecutive moments of one application become a run, a pause of
// more than 30 s becomes an idle run whose visual time is capped, and the runs are placed along
// a content width in points. Maps time to x and back, finds runs, and snaps times out of idle
// gaps onto recorded moments. Everything is plain values without side effects; the recall screen
// builds layouts on its GUI thread through TimelineLayoutCache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantorel/recall_client/recall_records.hpp"
#include "vantorel/recall_client/timeline_gaps.hpp"
#include "vantorel/recall_client/timeline_moments.hpp"

namespace vantorel::timeline {

using recall_client::RecallMoment;
using recall_client::TimelineMoments;
// Layouts share the moment list they were built from instead of copying it.
using Moments = std::shared_ptr<const TimelineMoments>;

inline constexpr std::string_view idle_run_name = "休眠";
inline constexpr std::string_view unknown_application_name = "Unknown app";

struct AppUsageIdentity {
    std::string name;
    std::optional<std::string> bundleIdentifier;

    static AppUsageIdentity of(const recall_client::TimelineApplication& application);
    static AppUsageIdentity idle();
    bool operator==(const AppUsageIdentity&) const = default;
};

struct RawRun {
    std::size_t id = 0;
    AppUsageIdentity identity;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::size_t startIndex = 0;
    std::size_t endIndex = 0;
    bool isIdle = false;

    bool operator==(const RawRun&) const = default;
};

struct AppUsageRun {
    std::size_t id = 0;
    AppUsageIdentity identity;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::size_t startIndex = 0;
    std::size_t endIndex = 0;
    double startX = 0;
    double width = 0;
    bool isIdle = false;

    [[nodiscard]] double endX() const { return startX + width; }
    [[nodiscard]] std::int64_t durationMs() const;
    [[nodiscard]] const std::string& applicationName() const { return identity.name; }
    [[nodiscard]] const std::optional<std::string>& bundleIdentifier() const { return identity.bundleIdentifier; }
    [[nodiscard]] bool containsMs(std::int64_t ms, bool isLast) const;
    [[nodiscard]] bool containsX(double x, bool isLast) const;
    bool operator==(const AppUsageRun&) const = default;
};

struct TimelineFavorite {
    std::string id;
    double x = 0;
    bool operator==(const TimelineFavorite&) const = default;
};

struct TimelineSpine {
    std::int64_t startMs = 0;
    std::int64_t endMs = 1;
    std::vector<RawRun> raw;
    std::int64_t visualTotalMs = 1;

    explicit TimelineSpine(const TimelineMoments& moments);
    bool operator==(const TimelineSpine&) const = default;
};

// A half-open slice [first, end) of a layout's runs.
struct RunRange {
    std::size_t first = 0;
    std::size_t end = 0;
    bool operator==(const RunRange&) const = default;
};

class TimelineLayout {
public:
    static constexpr double minimumSegmentWidth = 5;
    static constexpr std::int64_t idleGapThresholdMs = 30000;
    static constexpr std::int64_t captureIntervalMs = 10000;
    static constexpr std::int64_t maximumIdleVisualDurationMs = 120000;

    static std::pair<std::int64_t, std::int64_t> timeBounds(const TimelineMoments& moments);
    // The same from the intervals as counted (each at least a second, `boundsInterval`).
    static std::pair<std::int64_t, std::int64_t> timeBounds(const TimelineMoments& moments,
                                                            const recall_client::TimelineGaps& intervals);
    static std::int64_t boundsInterval(const TimelineMoments& moments, std::size_t index);
    static std::vector<RawRun> makeRuns(const TimelineMoments& moments, std::int64_t endMs);
    // `runs` made of a list whose first `keptMoments` moments were these: the runs those moments
    // closed stay, the rest are made anew. Answers how many stayed.
    static std::size_t remakeRuns(std::vector<RawRun>& runs, const TimelineMoments& moments, std::size_t keptMoments,
                                  std::int64_t endMs);
    // Visual weight of a run: its duration, at most two minutes for an idle run.
    static std::int64_t visualDurationMs(const RawRun& run);

    TimelineLayout(const TimelineSpine& spine, Moments moments, double viewportWidth, double density,
                   double minimumSegmentWidth);
    TimelineLayout(Moments moments, double viewportWidth, double density, double minimumSegmentWidth);

    [[nodiscard]] const TimelineMoments& moments() const;
    [[nodiscard]] const std::vector<AppUsageRun>& runs() const { return runs_; }
    [[nodiscard]] const std::vector<TimelineFavorite>& favorites() const { return favorites_; }
    [[nodiscard]] std::int64_t startMs() const { return startMs_; }
    [[nodiscard]] std::int64_t endMs() const { return endMs_; }
    [[nodiscard]] double contentWidth() const { return contentWidth_; }

    [[nodiscard]] double x(std::int64_t ms) const;
    [[nodiscard]] double playheadX(std::int64_t playheadMs, bool isLive) const;
    [[nodiscard]] std::int64_t ms(double x) const;
    [[nodiscard]] std::int64_t clamp(std::int64_t ms) const;
    [[nodiscard]] std::optional<AppUsageRun> run(std::int64_t containingMs) const;
    [[nodiscard]] std::optional<AppUsageRun> runAtX(double x) const;
    [[nodiscard]] RunRange runsIntersecting(double lower, double upper) const;
    // preferring: -1 the moment before an idle gap, +1 the one after, 0 the nearer one.
    [[nodiscard]] std::int64_t snapToRecordedMs(std::int64_t ms, int preferring) const;

    static const AppUsageRun* runContainingMs(std::int64_t ms, std::span<const AppUsageRun> runs);
    static const AppUsageRun* runAtX(double x, std::span<const AppUsageRun> runs);

    bool operator==(const TimelineLayout& other) const;

private:
    friend class TimelineLayoutCache;
    // Places the spine's runs over the moments. The first `keptRuns` runs and the favourites
    // among the first `keptMoments` moments are those placed before, so they are moved, not made.
    void place(const TimelineSpine& spine, Moments moments, double viewportWidth, double density, double minimumWidth,
               std::size_t keptRuns, std::size_t keptMoments);

    Moments moments_;
    std::vector<AppUsageRun> runs_;
    std::vector<TimelineFavorite> favorites_;
    // The place of each favourite among the moments.
    std::vector<std::size_t> favoriteMoments_;
    std::int64_t startMs_ = 0;
    std::int64_t endMs_ = 1;
    double contentWidth_ = 1;
};

// Rebuilds the runs only when the moments change and re-places them only when the viewport width
// or the density changes. Moments that keep the lead of those before (a refresh's splice) are
// laid out from the first changed one on: the runs before it, their names and the intervals
// between their moments are kept, so a year's layout costs what changed and one pass of
// arithmetic over the runs. One per recall screen; GUI thread only.
class TimelineLayoutCache {
public:
    const TimelineLayout& layout(const Moments& moments, double viewportWidth, double density);
    [[nodiscard]] int scans() const { return scans_; }
    [[nodiscard]] int placements() const { return placements_; }

private:
    // The spine of `moments`, whose first `kept` moments are the held ones': answers the runs kept.
    std::size_t respine(const TimelineMoments& moments, std::size_t kept);

    Moments moments_;
    std::optional<TimelineSpine> spine_;
    // The intervals between the held moments, which the spine's bounds come from.
    recall_client::TimelineGaps intervals_;
    double viewportWidth_ = -1;
    double density_ = -1;
    std::optional<TimelineLayout> placed_;
    int scans_ = 0;
    int placements_ = 0;
};

}  // namespace vantorel::timeline

template <>
struct std::hash<vantorel::timeline::AppUsageIdentity> {
    std::size_t operator()(const vantorel::timeline::AppUsageIdentity& identity) const noexcept;
};
