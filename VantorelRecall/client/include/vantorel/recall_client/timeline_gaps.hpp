// The gaps between neighbouring moments of a timeline, counted by length, so the median gap of a
// year of moments is found without sorting a year of gaps, and a splice of the list's tail only
// takes out the gaps it drops and adds the ones it brings. Each holder decides what it counts
// (the layout counts a gap as at least a second).
// Threading: a plain value.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "vantorel/recall_client/timeline_moments.hpp"

namespace vantorel::recall_client {

class TimelineGaps {
public:
    // Counts gap(moments, i), the gap between moments i - 1 and i, for every i in [first, last).
    template <class Gap>
    void add(const TimelineMoments& moments, std::size_t first, std::size_t last, Gap gap) {
        merge(gapsOf(moments, first, last, gap), Change::add);
    }
    // Takes out gap(moments, i) for every i in [first, last), each counted before.
    template <class Gap>
    void remove(const TimelineMoments& moments, std::size_t first, std::size_t last, Gap gap) {
        merge(gapsOf(moments, first, last, gap), Change::remove);
    }

    [[nodiscard]] std::size_t size() const { return total_; }
    [[nodiscard]] bool empty() const { return total_ == 0; }
    // The gap at `rank` (from 0) in ascending order; rank < size().
    [[nodiscard]] std::int64_t nth(std::size_t rank) const;

private:
    enum class Change : std::uint8_t { add, remove };
    template <class Gap>
    static std::vector<std::int64_t> gapsOf(const TimelineMoments& moments, std::size_t first, std::size_t last,
                                            Gap gap) {
        std::vector<std::int64_t> gaps;
        first = std::max<std::size_t>(first, 1);
        if (last > first) gaps.reserve(last - first);
        for (std::size_t i = first; i < last; ++i) gaps.push_back(gap(moments, i));
        return gaps;
    }
    void merge(std::vector<std::int64_t> gaps, Change change);

    // Distinct lengths ascending, each with how many gaps have it: a recording's gaps take a few
    // thousand lengths, whatever the count of moments.
    std::vector<std::pair<std::int64_t, std::size_t>> counts_;
    std::size_t total_ = 0;
};

// The plain gap between moment i - 1 and moment i.
inline std::int64_t captureGap(const TimelineMoments& moments, std::size_t i) {
    return moments.capturedAtMs(i) - moments.capturedAtMs(i - 1);
}

}  // namespace vantorel::recall_client
