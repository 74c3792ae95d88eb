// The corpus of document frequencies: every completed slot of the last fourteen days counts
// once for each OCR line key and each token it showed, so the slot summaries can tell what is
// special to a slot from what is on screen all day.
// Threading: safe from any thread; every call blocks. Slot text is read on a pooled connection
// and the writer is taken once per slot, so other writes interleave between slots.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vantorel/store/core/store_error.hpp"
#include "vantorel/store/search/background_stats.hpp"

namespace vantorel::store {

class VaultCore;

inline constexpr std::uint64_t kTextDfSlotsPerRun = 12;

// What one slot adds to the corpus: its distinct line keys and its distinct tokens.
struct DfContribution {
    std::vector<std::string> line_keys;
    std::vector<std::string> tokens;
};

// The line keys of the distinct lines of some OCR texts (one per LineDedup entry, in first-seen
// order) and the tokens of those lines, each once.
DfContribution df_contribution(std::span<const std::string> ocr_texts);

class TextDf {
public:
    TextDf(VaultCore& core, std::optional<std::int64_t> slot_cutover_ms) : core_(core), cutover_ms_(slot_cutover_ms) {}

    // Counts up to `max_slots` completed slots with text from the watermark on, passing those that
    // showed no text (they move the watermark and add nothing, and are not among the
    // `max_slots`); returns how many it counted.
    StoreResult<std::uint64_t> advance(std::int64_t now_ms, std::uint64_t max_slots);
    // The counts of a card's line keys and tokens, for a card whose slot ends at `slot_end_ms`.
    StoreResult<BackgroundStats> background_stats(const DfContribution& card, std::int64_t slot_end_ms);

private:
    VaultCore& core_;
    std::optional<std::int64_t> cutover_ms_;
};

}  // namespace vantorel::store
