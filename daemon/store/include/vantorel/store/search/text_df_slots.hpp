// Which slots the document-frequency corpus counts next: completed local-time slots of the last
// fourteen days, 30 minutes long before the vault's slot cut-over and 10 minutes after it. The
// running position only moves forward, also where local time repeats (a daylight-saving
// fall-back) or a slot boundary is not on the position's grid. Pure apart from reading the
// process's time zone; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>

namespace vantorel::store {

inline constexpr std::int64_t kTextDfWindowMs = 1'209'600'000;

struct TextDfSlot {
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    bool operator==(const TextDfSlot&) const = default;
};

std::int64_t text_df_slot_length_ms(std::int64_t at_ms, std::optional<std::int64_t> cutover_ms);

// The start of the slot that holds `now_ms`.
std::int64_t text_df_current_slot_start(std::int64_t now_ms, std::optional<std::int64_t> cutover_ms);

// Where counting resumes: the watermark, but never before the fourteen-day window.
std::int64_t text_df_first_position(std::optional<std::int64_t> watermark_ms, std::int64_t current_slot_start_ms);

// The slot to count from `position_ms`, starting no earlier than the position; nothing when it
// has not ended by the start of the current slot.
std::optional<TextDfSlot> next_text_df_slot(std::int64_t position_ms, std::int64_t current_slot_start_ms,
                                            std::optional<std::int64_t> cutover_ms);

}  // namespace vantorel::store
