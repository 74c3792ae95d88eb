#include "vantorel/timeline/timeline_layout.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

namespace vantorel::timeline {

namespace {

const TimelineMoments& empty_moments() {
    static const TimelineMoments none;
    return none;
}

// Index of the last element whose key is <= value; 0 when there is none.
template <typename Key>
std::size_t last_at_or_before(std::size_t count, Key key, auto value) {
    std::size_t lo = 0;
    std::size_t hi = count - 1;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (value < key(mid)) {
            hi = mid - 1;
        } else {
            lo = mid;
        }
    }
    return lo;
}

// The visual time of the runs, at least 1.
std::int64_t summedVisualMs(const std::vector<RawRun>& runs) {
    std::int64_t total = 0;
    for (const RawRun& run : runs) total += TimelineLayout::visualDurationMs(run);
    return std::max<std::int64_t>(total, 1);
}

}  // namespace

AppUsageIdentity AppUsageIdentity::of(const recall_client::TimelineApplication& application) {
    return {application.name.value_or(std::string(unknown_application_name)), application.bundleIdentifier};
}

AppUsageIdentity AppUsageIdentity::idle() {
    return {std::string(idle_run_name), std::nullopt};
}

std::int64_t AppUsageRun::durationMs() const {
    return std::max<std::int64_t>(endMs - startMs, 1);
}

bool AppUsageRun::containsMs(std::int64_t ms, bool isLast) const {
    return startMs <= ms && (isLast ? ms <= endMs : ms < endMs);
}

bool AppUsageRun::containsX(double x, bool isLast) const {
    return startX <= x && (isLast ? x <= endX() : x < endX());
}

std::int64_t TimelineLayout::boundsInterval(const TimelineMoments& moments, std::size_t index) {
    return std::max<std::int64_t>(moments.capturedAtMs(index) - moments.capturedAtMs(index - 1), 1000);
}

std::pair<std::int64_t, std::int64_t> TimelineLayout::timeBounds(const TimelineMoments& moments) {
    recall_client::TimelineGaps intervals;
    intervals.add(moments, 1, moments.size(), boundsInterval);
    return timeBounds(moments, intervals);
}

std::pair<std::int64_t, std::int64_t> TimelineLayout::timeBounds(const TimelineMoments& moments,
                                                                 const recall_client::TimelineGaps& intervals) {
    if (moments.empty()) return {0, 1};
    // The upper median for an even count.
    const std::int64_t median = intervals.empty() ? captureIntervalMs : intervals.nth(intervals.size() / 2);
    return {moments.capturedAtMs(0), moments.capturedAtMs(moments.size() - 1) + std::min<std::int64_t>(median, 60000)};
}

std::vector<RawRun> TimelineLayout::makeRuns(const TimelineMoments& moments, std::int64_t endMs) {
    std::vector<RawRun> runs;
    remakeRuns(runs, moments, 0, endMs);
    return runs;
}

std::size_t TimelineLayout::remakeRuns(std::vector<RawRun>& runs, const TimelineMoments& moments,
                                       std::size_t keptMoments, std::int64_t endMs) {
    // The scan resumes at the run the last kept moment belongs to, the last application run that
    // starts at or before it: every run before that one was closed by kept moments alone.
    std::size_t kept = 0;
    if (keptMoments > 0) {
        for (std::size_t i = runs.size(); i-- > 0;) {
            if (!runs[i].isIdle && runs[i].startIndex < keptMoments) {
                kept = i;
                break;
            }
        }
    }
    const std::size_t resume = kept < runs.size() && keptMoments > 0 ? runs[kept].startIndex : 0;
    runs.resize(std::min(kept, runs.size()));
    if (moments.empty()) return runs.size();
    const std::size_t keptRuns = runs.size();
    const auto at = [&](std::size_t i) { return moments.capturedAtMs(i); };
    std::size_t start = resume;
    AppUsageIdentity identity = AppUsageIdentity::of(moments.application(start));
    const auto close = [&](std::size_t last, std::int64_t runEndMs) {
        runs.push_back({.id = runs.size(),
                        .identity = identity,
                        .startMs = at(start),
                        .endMs = runEndMs,
                        .startIndex = start,
                        .endIndex = last,
                        .isIdle = false});
    };
    for (std::size_t i = start + 1; i <= moments.size(); ++i) {
        if (i == moments.size()) {
            close(i - 1, endMs);
            break;
        }
        const std::int64_t gap = at(i) - at(i - 1);
        // One application's moments share a table place, so most moments need no comparison.
        const bool sameApplication = moments.applicationIndex(i) == moments.applicationIndex(start) ||
                                     AppUsageIdentity::of(moments.application(i)) == identity;
        if (sameApplication && gap <= idleGapThresholdMs) continue;
        if (gap > idleGapThresholdMs) {
            const std::int64_t runEndMs = std::min(at(i), at(i - 1) + captureIntervalMs);
            close(i - 1, runEndMs);
            runs.push_back({.id = runs.size(),
                            .identity = AppUsageIdentity::idle(),
                            .startMs = runEndMs,
                            .endMs = at(i),
                            .startIndex = i - 1,
                            .endIndex = i - 1,
                            .isIdle = true});
        } else {
            close(i - 1, at(i));
        }
        start = i;
        identity = AppUsageIdentity::of(moments.application(i));
    }
    return keptRuns;
}

std::int64_t TimelineLayout::visualDurationMs(const RawRun& run) {
    const std::int64_t duration = std::max<std::int64_t>(run.endMs - run.startMs, 1);
    return run.isIdle ? std::min(duration, maximumIdleVisualDurationMs) : duration;
}

TimelineSpine::TimelineSpine(const TimelineMoments& moments) {
    std::tie(startMs, endMs) = TimelineLayout::timeBounds(moments);
    raw = TimelineLayout::makeRuns(moments, endMs);
    visualTotalMs = summedVisualMs(raw);
}

TimelineLayout::TimelineLayout(const TimelineSpine& spine, Moments moments, double viewportWidth, double density,
                               double minimumWidth) {
    place(spine, std::move(moments), viewportWidth, density, minimumWidth, 0, 0);
}

void TimelineLayout::place(const TimelineSpine& spine, Moments moments, double viewportWidth, double density,
                           double minimumWidth, std::size_t keptRuns, std::size_t keptMoments) {
    moments_ = std::move(moments);
    startMs_ = spine.startMs;
    endMs_ = spine.endMs;
    const double seconds = double(spine.visualTotalMs) / 1000.0;
    const double base = std::max(std::min(seconds * density, 64000.0), std::max(viewportWidth, 1.0) * 1.18);
    runs_.resize(std::min(keptRuns, runs_.size()));
    runs_.reserve(spine.raw.size());
    double placed = 0;
    for (std::size_t i = 0; i < spine.raw.size(); ++i) {
        const RawRun& raw = spine.raw[i];
        const double width = std::max(base * double(visualDurationMs(raw)) / double(spine.visualTotalMs), minimumWidth);
        if (i < runs_.size()) {
            runs_[i].startX = placed;
            runs_[i].width = width;
        } else {
            runs_.push_back({.id = raw.id,
                             .identity = raw.identity,
                             .startMs = raw.startMs,
                             .endMs = raw.endMs,
                             .startIndex = raw.startIndex,
                             .endIndex = raw.endIndex,
                             .startX = placed,
                             .width = width,
                             .isIdle = raw.isIdle});
        }
        placed += width;
    }
    contentWidth_ = std::max(placed, 1.0);
    while (!favoriteMoments_.empty() && favoriteMoments_.back() >= keptMoments) {
        favoriteMoments_.pop_back();
        favorites_.pop_back();
    }
    const auto& all = this->moments();
    for (std::size_t i = keptMoments; i < all.size(); ++i) {
        if (!all.isFavorite(i)) continue;
        favoriteMoments_.push_back(i);
        favorites_.push_back({std::string(all.id(i)), 0});
    }
    for (std::size_t i = 0; i < favorites_.size(); ++i) favorites_[i].x = x(all.capturedAtMs(favoriteMoments_[i]));
}

TimelineLayout::TimelineLayout(Moments moments, double viewportWidth, double density, double minimumWidth)
    : TimelineLayout(TimelineSpine(moments ? *moments : empty_moments()), moments, viewportWidth, density,
                     minimumWidth) {}

const TimelineMoments& TimelineLayout::moments() const {
    return moments_ ? *moments_ : empty_moments();
}

double TimelineLayout::x(std::int64_t ms) const {
    if (ms <= startMs_) return 0;
    if (ms >= endMs_) return contentWidth_;
    const AppUsageRun* run = runContainingMs(ms, runs_);
    if (run == nullptr) return contentWidth_;
    return run->startX +
           run->width * double(ms - run->startMs) / double(std::max<std::int64_t>(run->endMs - run->startMs, 1));
}

double TimelineLayout::playheadX(std::int64_t playheadMs, bool isLive) const {
    return x(isLive ? endMs_ : playheadMs);
}

std::int64_t TimelineLayout::ms(double atX) const {
    if (atX <= 0) return startMs_;
    if (atX >= contentWidth_) return endMs_;
    const AppUsageRun* run = runAtX(atX, runs_);
    if (run == nullptr) return endMs_;
    const double width = run->width <= 0.0001 ? 0.0001 : run->width;
    const double fraction = std::clamp((atX - run->startX) / width, 0.0, 1.0);
    const std::int64_t ms = run->startMs + std::llround(fraction * double(run->endMs - run->startMs));
    return std::clamp(ms, run->startMs, run->endMs);
}

std::int64_t TimelineLayout::clamp(std::int64_t ms) const {
    return std::min(std::max(ms, startMs_), endMs_);
}

std::optional<AppUsageRun> TimelineLayout::run(std::int64_t containingMs) const {
    const AppUsageRun* found = runContainingMs(containingMs, runs_);
    return found ? std::optional(*found) : std::nullopt;
}

std::optional<AppUsageRun> TimelineLayout::runAtX(double atX) const {
    const AppUsageRun* found = runAtX(atX, runs_);
    return found ? std::optional(*found) : std::nullopt;
}

const AppUsageRun* TimelineLayout::runContainingMs(std::int64_t ms, std::span<const AppUsageRun> runs) {
    if (runs.empty()) return nullptr;
    const std::size_t at = last_at_or_before(
        runs.size(), [&](std::size_t i) { return runs[i].startMs; }, ms);
    if (runs[at].containsMs(ms, at == runs.size() - 1)) return &runs[at];
    return ms < runs.back().startMs ? &runs.front() : &runs.back();
}

const AppUsageRun* TimelineLayout::runAtX(double atX, std::span<const AppUsageRun> runs) {
    if (runs.empty()) return nullptr;
    const std::size_t at = last_at_or_before(
        runs.size(), [&](std::size_t i) { return runs[i].startX; }, atX);
    if (runs[at].containsX(atX, at == runs.size() - 1)) return &runs[at];
    return atX >= runs.back().startX ? &runs.back() : &runs.front();
}

RunRange TimelineLayout::runsIntersecting(double lower, double upper) const {
    if (runs_.empty()) return {};
    const std::size_t first = last_at_or_before(
        runs_.size(), [&](std::size_t i) { return runs_[i].startX; }, lower);
    std::size_t end = first + 1;
    while (end < runs_.size() && runs_[end].startX <= upper) ++end;
    return {first, end};
}

std::int64_t TimelineLayout::snapToRecordedMs(std::int64_t ms, int preferring) const {
    const AppUsageRun* run = runContainingMs(ms, runs_);
    if (run == nullptr || !run->isIdle) return ms;
    const auto& all = moments();
    const std::int64_t before = all.capturedAtMs(run->startIndex);
    if (run->startIndex + 1 >= all.size() || preferring < 0) return before;
    const std::int64_t after = all.capturedAtMs(run->startIndex + 1);
    if (preferring > 0) return after;
    return std::llabs(after - ms) < std::llabs(ms - before) ? after : before;
}

bool TimelineLayout::operator==(const TimelineLayout& other) const {
    return moments() == other.moments() && runs_ == other.runs_ && favorites_ == other.favorites_ &&
           startMs_ == other.startMs_ && endMs_ == other.endMs_ && contentWidth_ == other.contentWidth_;
}

const TimelineLayout& TimelineLayoutCache::layout(const Moments& moments, double viewportWidth, double density) {
    const auto& given = moments ? *moments : empty_moments();
    const auto& held = moments_ ? *moments_ : empty_moments();
    std::size_t keptRuns = placed_ ? placed_->runs().size() : 0;
    std::size_t keptMoments = held.size();
    bool respined = false;
    if (!spine_ || moments_ != moments) {
        const std::size_t same = spine_ ? given.commonPrefix(held) : 0;
        if (!spine_ || same != given.size() || same != held.size()) {
            keptRuns = respine(given, same);
            keptMoments = same;
            moments_ = moments;
            respined = true;
            ++scans_;
        }
    }
    if (!placed_ || respined || viewportWidth != viewportWidth_ || density != density_) {
        if (placed_) {
            placed_->place(*spine_, moments_, viewportWidth, density, TimelineLayout::minimumSegmentWidth, keptRuns,
                           keptMoments);
        } else {
            placed_.emplace(*spine_, moments_, viewportWidth, density, TimelineLayout::minimumSegmentWidth);
        }
        viewportWidth_ = viewportWidth;
        density_ = density;
        ++placements_;
    }
    return *placed_;
}

std::size_t TimelineLayoutCache::respine(const TimelineMoments& moments, std::size_t kept) {
    const auto& held = moments_ ? *moments_ : empty_moments();
    if (!spine_ || kept == 0) {
        intervals_ = {};
        intervals_.add(moments, 1, moments.size(), TimelineLayout::boundsInterval);
        spine_.emplace(empty_moments());
    } else {
        // The intervals from the first changed moment on are the new moments'.
        intervals_.remove(held, kept, held.size(), TimelineLayout::boundsInterval);
        intervals_.add(moments, kept, moments.size(), TimelineLayout::boundsInterval);
    }
    TimelineSpine& spine = *spine_;
    std::tie(spine.startMs, spine.endMs) = TimelineLayout::timeBounds(moments, intervals_);
    const std::size_t keptRuns = TimelineLayout::remakeRuns(spine.raw, moments, kept, spine.endMs);
    spine.visualTotalMs = summedVisualMs(spine.raw);
    return keptRuns;
}

}  // namespace vantorel::timeline

std::size_t std::hash<vantorel::timeline::AppUsageIdentity>::operator()(
    const vantorel::timeline::AppUsageIdentity& identity) const noexcept {
    std::size_t seed = std::hash<std::string>()(identity.name);
    const auto mix = [&](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    if (identity.bundleIdentifier) {
        mix(1);
        mix(std::hash<std::string>()(*identity.bundleIdentifier));
    } else {
        mix(0);
    }
    return seed;
}
