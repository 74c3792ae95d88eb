// Why the latest attempt to summarise a slot ended without a summary: no assistant was ready to
// write it, or the assistant failed with an error. Kept in memory for the daemon's life (a new
// daemon attempts the slots again), cleared when a slot is summarised or its history is cleared
// (an assistant's error can quote what it was sent), and lent to the day slots the daemon sends. At most
// kMaxUnsummarisedSlots slots are kept; the earliest give way. While the slot summariser finds no assistant ready
// (it then reads no slot at all), a waiting slot that no attempt reached says so too. Threading: any thread; one
// mutex, held for map work only.
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "vantorel/daemon/runtime/guarded.hpp"
#include "vantorel/store/summaries/summary_records.hpp"

namespace vantorel::daemon {

inline constexpr std::size_t kMaxUnsummarisedSlots = 4096;

struct SlotAttemptFailure {
    // False when no assistant was ready as the attempt began.
    bool assistant_ready = false;
    std::string error;
};

class UnsummarisedSlots {
public:
    void record(std::int64_t slot_start_ms, SlotAttemptFailure failure);
    void forget(std::int64_t slot_start_ms);
    // Forgets every slot that reaches `from_ms` or later, as a clearing from then on takes them.
    void forget_from(std::int64_t from_ms);
    // What the slot summariser found when it last asked whether an assistant is ready.
    void note_assistant_ready(bool ready) noexcept;
    // Gives each slot without a title the reason its latest attempt ended, and each waiting one
    // no attempt reached "no_assistant" while the summariser finds none ready.
    void annotate(store::DaySummary& day);
    void annotate(store::SummaryHistoryPage& page);

private:
    Guarded<std::map<std::int64_t, SlotAttemptFailure>> failures_;
    std::atomic<bool> assistant_missing_{false};
};

}  // namespace vantorel::daemon
