// The pure fact-card builder: one slot's moment rows (in capture order) to its SlotCard. The
// caller reads the rows, decides the slot's bounds, measures its idle time and gives the
// capture interval; nothing here touches the vault.
// Threading: pure apart from reading the time zone (the card's local day); any thread.
#pragma once

#include <cstdint>
#include <span>

#include "vantorel/store/summaries/slot_card_records.hpp"

namespace vantorel::store {

// More than this without a moment is a gap.
inline constexpr std::int64_t kSlotGapMs = 45'000;

// Whether a card carries its timeline. Everything else on it is the same either way.
enum class SlotCardTimeline {
    Built,    // the runs with their deduplicated screen lines, and the gaps between them
    LeftOut,  // none: a day's slots show only the facts, and the lines are most of a card's cost
};

// Never fails: no rows give the "no_data" card. `slot_end_ms` caps the last run, bounds the
// trailing gap and sets the span idle time is measured against.
[[nodiscard]] SlotCard build_slot_card_with_end(std::int64_t slot_start_ms, std::int64_t slot_end_ms,
                                                std::span<const SlotMomentRow> rows, std::int64_t idle_ms,
                                                std::int64_t capture_interval_ms,
                                                SlotCardTimeline timeline = SlotCardTimeline::Built);

}  // namespace vantorel::store
