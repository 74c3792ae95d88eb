// A read-only view of the vault for the agent's tools, the Ask handler and the slot
// summariser: the reads they may make and nothing that writes. Holds a reference and must not
// outlive the vault. Safe from any thread, like the vault itself; every call blocks.
#pragma once

#include "vantorel/store/core/vault.hpp"

namespace vantorel::store {

class ReadOnlyVault {
public:
    explicit ReadOnlyVault(Vault& vault) : vault_(vault) {}

    StoreResult<std::optional<Moment>> moment_by_id(std::string_view moment_id) {
        return vault_.moments().by_id(moment_id);
    }
    StoreResult<std::optional<std::pair<std::int64_t, std::int64_t>>> moment_time_bounds() {
        return vault_.moments().time_bounds();
    }
    StoreResult<std::vector<std::pair<std::string, std::int64_t>>> moment_ids_in_range(std::int64_t from_ms,
                                                                                       std::int64_t to_ms,
                                                                                       std::uint64_t limit) {
        return vault_.moments().ids_in_range(from_ms, to_ms, limit);
    }
    StoreResult<std::vector<TranscriptLine>> transcripts_in_range(std::int64_t from_ms, std::int64_t to_ms,
                                                                  std::uint64_t limit) {
        return vault_.audio_queue().transcripts_in_range(from_ms, to_ms, limit);
    }
    StoreResult<std::optional<OcrTextAndLayout>> ocr_evidence_for_moment(std::string_view moment_id) {
        return vault_.moments().ocr_evidence(moment_id);
    }
    StoreResult<std::optional<common::SecureBuffer>> accessibility_bytes_for_moment(std::string_view moment_id) {
        return vault_.accessibility_snapshots().bytes_for_moment(moment_id);
    }
    StoreResult<std::vector<ActivitySpan>> activity_spans(std::int64_t from_ms, std::int64_t to_ms,
                                                          std::uint64_t limit) {
        return vault_.activity().spans(from_ms, to_ms, limit);
    }
    StoreResult<std::vector<Memory>> memories(std::int64_t from_ms, std::int64_t to_ms, std::uint64_t limit) {
        return vault_.memories().overlapping(from_ms, to_ms, limit);
    }
    StoreResult<std::vector<SearchHit>> search(std::string_view query, std::uint64_t limit,
                                               std::optional<CaptureRange> range = std::nullopt) {
        return vault_.search_index().search(query, limit, range);
    }
    StoreResult<std::vector<SearchHit>> semantic_search(std::span<const float> query, std::string_view model_version,
                                                        std::uint64_t limit,
                                                        std::optional<CaptureRange> range = std::nullopt) {
        return vault_.search_index().semantic_search(query, model_version, limit, range);
    }
    StoreResult<BackgroundStats> background_stats(const DfContribution& card, std::int64_t slot_end_ms) {
        return vault_.text_df().background_stats(card, slot_end_ms);
    }
    StoreResult<SlotCard> slot_card(std::int64_t at_ms, std::int64_t capture_interval_ms) {
        return vault_.summaries().slot_card(at_ms, capture_interval_ms);
    }
    StoreResult<DaySummary> day_summary(std::int64_t day_ms, std::int64_t capture_interval_ms) {
        return vault_.summaries().day_summary(day_ms, capture_interval_ms);
    }
    StoreResult<std::vector<PrevCard>> previous_slot_titles(std::int64_t before_ms, std::uint64_t limit) {
        return vault_.summaries().previous_slot_titles(before_ms, limit);
    }

private:
    Vault& vault_;
};

}  // namespace vantorel::store
