#include "vantorel/daemon/summaries/unsummarised_slots.hpp"

#include <utility>

#include "vantorel/store/summaries/summary_slots.hpp"

namespace vantorel::daemon {

void UnsummarisedSlots::record(std::int64_t slot_start_ms, SlotAttemptFailure failure) {
    failures_.with([&](auto& failures) {
        failures.insert_or_assign(slot_start_ms, std::move(failure));
        if (failures.size() > kMaxUnsummarisedSlots) failures.erase(failures.begin());
    });
}

void UnsummarisedSlots::forget(std::int64_t slot_start_ms) {
    failures_.with([slot_start_ms](auto& failures) { failures.erase(slot_start_ms); });
}

void UnsummarisedSlots::forget_from(std::int64_t from_ms) {
    // No slot is longer than half an hour, so one starting that much before `from_ms` ends before it.
    failures_.with([from_ms](auto& failures) {
        failures.erase(failures.upper_bound(from_ms - store::kHalfHourSlotMs), failures.end());
    });
}

void UnsummarisedSlots::note_assistant_ready(bool ready) noexcept {
    assistant_missing_.store(!ready);
}

void UnsummarisedSlots::annotate(store::DaySummary& day) {
    const bool assistant_missing = assistant_missing_.load();
    failures_.with([&day, assistant_missing](const auto& failures) {
        for (store::DaySlot& slot : day.slots) {
            if (slot.title) continue;
            const auto found = failures.find(slot.slot_start_ms);
            if (found == failures.end()) {
                if (assistant_missing && slot.state == store::SlotSummaryState::Degraded) {
                    slot.not_summarised_reason = "no_assistant";
                }
                continue;
            }
            if (found->second.assistant_ready) {
                slot.not_summarised_reason = "assistant_failed";
                slot.assistant_error = found->second.error;
            } else {
                slot.not_summarised_reason = "no_assistant";
            }
        }
    });
}

void UnsummarisedSlots::annotate(store::SummaryHistoryPage& page) {
    for (store::DaySummary& day : page.days) annotate(day);
}

}  // namespace vantorel::daemon
