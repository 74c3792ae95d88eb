#include "vantorel/daemon/summaries/slot_backlog.hpp"

#include <algorithm>
#include <limits>

#include "vantorel/store/summaries/summary_slots.hpp"

namespace vantorel::daemon {

std::vector<std::int64_t> slots_awaiting_t2(store::Vault& vault, std::int64_t capture_interval_ms, std::int64_t now_ms,
                                            std::int64_t days) {
    std::vector<std::int64_t> due;
    std::int64_t day = now_ms;
    // Days before the first moment hold no slot that waits, so a walk of any length ends there;
    // without moments (or without knowing) nothing bounds it but `days`.
    const auto bounds = vault.moments().time_bounds();
    const std::int64_t first_moment_ms = bounds && *bounds ? (*bounds)->first
                                                           : (bounds ? std::numeric_limits<std::int64_t>::max()
                                                                     : std::numeric_limits<std::int64_t>::min());
    // Today and the `days` before it; a count past the earliest day there is covers them all.
    const std::int64_t reads = std::clamp<std::int64_t>(days, 0, std::numeric_limits<std::int64_t>::max() - 1) + 1;
    for (std::int64_t i = 0; i < reads; ++i) {
        if (day < first_moment_ms) break;
        const auto summary = vault.summaries().day_summary(day, capture_interval_ms);
        if (!summary) {
            // A day that cannot be read gives no slots and the walk goes on with the day before
            // it; reading it again would spend the whole count on it under a lasting vault error.
            // Without the moments' bounds nothing else ends the walk, so it ends here.
            if (!bounds) break;
            const std::int64_t start = store::local_day_bounds(day).first;
            if (start == std::numeric_limits<std::int64_t>::min()) break;
            day = start - 1;
            continue;
        }
        for (const auto& slot : summary->slots) {
            const bool settled = slot.slot_end_ms <= std::numeric_limits<std::int64_t>::max() - kSlotSettleMs &&
                                 slot.slot_end_ms + kSlotSettleMs <= now_ms;
            if (slot.state == store::SlotSummaryState::Degraded && settled) due.push_back(slot.slot_start_ms);
        }
        // No day comes before the earliest one.
        if (summary->day_start_ms == std::numeric_limits<std::int64_t>::min()) break;
        day = summary->day_start_ms - 1;
    }
    std::ranges::sort(due);
    due.erase(std::unique(due.begin(), due.end()), due.end());
    return due;
}

}  // namespace vantorel::daemon
