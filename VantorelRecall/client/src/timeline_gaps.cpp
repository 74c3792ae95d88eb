#include "vantorel/recall_client/timeline_gaps.hpp"

#include <algorithm>

namespace vantorel::recall_client {

void TimelineGaps::merge(std::vector<std::int64_t> gaps, Change change) {
    if (gaps.empty()) return;
    std::sort(gaps.begin(), gaps.end());
    std::vector<std::pair<std::int64_t, std::size_t>> merged;
    merged.reserve(counts_.size() + (change == Change::add ? gaps.size() : 0));
    auto known = counts_.begin();
    for (auto gap = gaps.begin(); gap != gaps.end();) {
        const auto last = std::upper_bound(gap, gaps.end(), *gap);
        const auto count = static_cast<std::size_t>(last - gap);
        while (known != counts_.end() && known->first < *gap) merged.push_back(*known++);
        std::size_t held = 0;
        if (known != counts_.end() && known->first == *gap) held = (known++)->second;
        // A gap never counted is not taken out: the count stays that of the gaps held.
        const std::size_t now = change == Change::add ? held + count : held - std::min(held, count);
        total_ = total_ - held + now;
        if (now > 0) merged.emplace_back(*gap, now);
        gap = last;
    }
    merged.insert(merged.end(), known, counts_.end());
    counts_ = std::move(merged);
}

std::int64_t TimelineGaps::nth(std::size_t rank) const {
    // From the nearer end: a median walks half the lengths at most.
    if (rank < total_ / 2) {
        for (const auto& [gap, count] : counts_) {
            if (rank < count) return gap;
            rank -= count;
        }
    } else {
        std::size_t above = total_ - 1 - rank;
        for (auto entry = counts_.rbegin(); entry != counts_.rend(); ++entry) {
            if (above < entry->second) return entry->first;
            above -= entry->second;
        }
    }
    return counts_.empty() ? 0 : counts_.back().first;
}

}  // namespace vantorel::recall_client
