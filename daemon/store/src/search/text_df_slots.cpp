#include "vantorel/store/search/text_df_slots.hpp"

#include <algorithm>

#include "vantorel/common/saturating.hpp"
#include "vantorel/store/summaries/summary_slots.hpp"

namespace vantorel::store {

using common::saturating_add;

std::int64_t text_df_slot_length_ms(std::int64_t at_ms, std::optional<std::int64_t> cutover_ms) {
    return slot_length_for(at_ms, cutover_ms);
}

std::int64_t text_df_current_slot_start(std::int64_t now_ms, std::optional<std::int64_t> cutover_ms) {
    return slot_start_for_duration(now_ms, text_df_slot_length_ms(now_ms, cutover_ms));
}

std::int64_t text_df_first_position(std::optional<std::int64_t> watermark_ms, std::int64_t current_slot_start_ms) {
    const std::int64_t window_start = saturating_add(current_slot_start_ms, -kTextDfWindowMs);
    return watermark_ms ? std::max(*watermark_ms, window_start) : window_start;
}

std::optional<TextDfSlot> next_text_df_slot(std::int64_t position_ms, std::int64_t current_slot_start_ms,
                                            std::optional<std::int64_t> cutover_ms) {
    const std::int64_t length = text_df_slot_length_ms(position_ms, cutover_ms);
    const std::int64_t grid_start = slot_start_for_duration(position_ms, length);
    // A start before the position (a repeated local hour resolves to its first instant; a
    // watermark off this length's grid) would count slots again on every run.
    TextDfSlot slot{.start_ms = std::max(grid_start, position_ms), .end_ms = saturating_add(grid_start, length)};
    if (slot.end_ms <= slot.start_ms) slot.end_ms = saturating_add(slot.start_ms, length);
    if (slot.end_ms > current_slot_start_ms) return std::nullopt;
    return slot;
}

}  // namespace vantorel::store
