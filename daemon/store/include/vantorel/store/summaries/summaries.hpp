// Slot and day summaries in the vault: the moment rows of a span, model-written slot summaries
// (one `slot_summaries` row per slot start), the fact card of a slot (enriched with
// accessibility text and cached once settled), whole days assembled from fact cards and stored
// summaries, pages of earlier days and the export of one slot.
// Threading: safe from any thread; every call blocks. Reads use pooled connections; a summary
// write holds the writer for its statements; a day is built on up to four threads of its own.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/store/components/accessibility_snapshots.hpp"
#include "vantorel/store/components/activity.hpp"
#include "vantorel/store/components/moments.hpp"
#include "vantorel/store/core/store_error.hpp"
#include "vantorel/store/summaries/slot_card_cache.hpp"
#include "vantorel/store/summaries/slot_card_records.hpp"
#include "vantorel/store/summaries/summary_records.hpp"

namespace vantorel::store {

class VaultCore;

inline constexpr std::size_t kDayCardThreads = 4;
inline constexpr std::uint64_t kMaxHistoryDays = 31;

// An earlier slot's title for the summariser: its start's clock label and the stored title.
struct PrevCard {
    std::string time;
    std::string title;
    bool operator==(const PrevCard&) const = default;
};

// What one stored row lays over a day slot.
struct StoredSlotOverlay {
    std::optional<std::int64_t> slot_end_ms;
    std::optional<std::string> title;
    std::optional<std::vector<std::string>> bullets;
    std::optional<std::string> category;
    // The version-2 fields: only from rows of schema 2 or later.
    std::optional<std::string> description;
    std::optional<std::vector<T2Thread>> threads;
    std::optional<std::vector<T2Entity>> entities;
    std::optional<std::vector<std::string>> decisions;
    std::optional<std::vector<std::string>> not_captured;
    std::optional<SlotSummaryState> state;
    bool operator==(const StoredSlotOverlay&) const = default;
};

// Merges a day's fact cards (ascending) and stored overlays into its slots. Never fails.
[[nodiscard]] DaySummary assemble_day_summary(std::string day_key, std::int64_t day_start_ms, std::int64_t day_end_ms,
                                              const std::vector<SlotCard>& cards,
                                              const std::map<std::int64_t, StoredSlotOverlay>& overlays);

// Consecutive runs of `count` slots, one per worker: ceil(count / w) runs of ceil(count / w)
// slots with w = min(count, 4); none for no slots.
[[nodiscard]] std::vector<std::size_t> day_card_run_lengths(std::size_t count);

class Summaries {
public:
    Summaries(VaultCore& core, std::optional<std::int64_t> slot_cutover_ms, Moments& moments, Activity& activity,
              AccessibilitySnapshots& snapshots);
    Summaries(const Summaries&) = delete;
    Summaries& operator=(const Summaries&) = delete;

    // Moments captured in [start_ms, end_ms), by capture time then id, OCR texts joined.
    StoreResult<std::vector<SlotMomentRow>> slot_moment_rows(std::int64_t start_ms, std::int64_t end_ms);

    // The older shape (bullets derived from the threads) and the version-2 columns, written
    // as one transaction under one hold of the writer, so concurrent runs never mix fields.
    StoreResult<void> put_t2_summary_v2(const SlotCard& card, const T2CardV2& summary, std::string_view producer,
                                        std::int64_t produced_at_ms, std::optional<std::int64_t> latency_ms);
    // Titled slots starting before `before_ms`: the latest `limit`, oldest first.
    StoreResult<std::vector<PrevCard>> previous_slot_titles(std::int64_t before_ms, std::uint64_t limit);
    // The stored summaries of the slots that start from `day_start_ms` up to before `day_end_ms`,
    // by their start: a day's own, whatever zone their day was named in when they were written.
    StoreResult<std::map<std::int64_t, StoredSlotOverlay>> slot_overlays_for_day(std::int64_t day_start_ms,
                                                                                 std::int64_t day_end_ms);

    StoreResult<DaySummary> day_summary(std::int64_t day_ms, std::int64_t capture_interval_ms);
    StoreResult<SummaryHistoryPage> summary_history(std::optional<std::int64_t> before_ms, std::uint64_t limit,
                                                    std::int64_t capture_interval_ms);
    StoreResult<SlotSummaryExport> slot_summary_export(std::int64_t at_ms, std::int64_t capture_interval_ms);

    // The card of the slot that holds `at_ms`, built from accessibility-enriched rows; cached
    // once the slot is settled. `now_ms` is the clock the settle test reads.
    StoreResult<SlotCard> slot_card(std::int64_t at_ms, std::int64_t capture_interval_ms);
    StoreResult<SlotCard> slot_card_at(std::int64_t at_ms, std::int64_t capture_interval_ms, std::int64_t now_ms);
    void flush_card_cache() noexcept { card_cache_.flush(); }
    [[nodiscard]] std::size_t cached_card_count() const { return card_cache_.size(); }

private:
    StoreResult<std::vector<SlotCard>> build_day_cards(const std::vector<SlotMomentRow>& rows,
                                                       std::int64_t capture_interval_ms);
    void enrich_with_accessibility(SlotMomentRow& row);

    VaultCore& core_;
    std::optional<std::int64_t> cutover_ms_;
    Moments& moments_;
    Activity& activity_;
    AccessibilitySnapshots& snapshots_;
    SlotCardCache card_cache_;
};

}  // namespace vantorel::store
