// Document-frequency statistics of one slot card against the corpus of counted slots: how many
// other slots showed each of the card's lines and tokens. A plain value owned by the caller;
// safe to read from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vantorel::store {

// The one row of `text_df_meta`.
struct TextDfMeta {
    std::int64_t watermark_ms = 0;
    std::int64_t slot_count = 0;
};

struct BackgroundStats {
    std::unordered_map<std::string, std::uint32_t> line_df;
    std::unordered_map<std::string, std::uint32_t> token_df;
    std::uint32_t slot_count = 0;
    // The watermark has passed the card's slot, so every count includes the card itself.
    bool includes_slot = false;

    static BackgroundStats empty() { return {}; }
    // The statistics of a card ending at `slot_end_ms` before any key is looked up.
    static BackgroundStats for_card(const std::optional<TextDfMeta>& meta, std::int64_t slot_end_ms);

    // The number of other slots in which the key occurred.
    std::uint32_t adjusted_line_df(std::string_view line_key) const;
    std::uint32_t adjusted_token_df(std::string_view token) const;
};

// A count read from the table, clamped to what the statistics hold.
std::uint32_t clamp_df_count(std::int64_t count);

}  // namespace vantorel::store
