#include "vantorel/store/search/background_stats.hpp"

#include <algorithm>
#include <limits>

namespace vantorel::store {

namespace {

std::uint32_t adjusted(const std::unordered_map<std::string, std::uint32_t>& counts, std::string_view key,
                       bool includes_slot) {
    const auto found = counts.find(std::string(key));
    const std::uint32_t df = found == counts.end() ? 0 : found->second;
    return includes_slot && df > 0 ? df - 1 : df;
}

}  // namespace

std::uint32_t clamp_df_count(std::int64_t count) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(count, 0, std::numeric_limits<std::uint32_t>::max()));
}

BackgroundStats BackgroundStats::for_card(const std::optional<TextDfMeta>& meta, std::int64_t slot_end_ms) {
    BackgroundStats stats;
    if (meta) {
        stats.slot_count = clamp_df_count(meta->slot_count);
        stats.includes_slot = meta->watermark_ms >= slot_end_ms;
    }
    return stats;
}

std::uint32_t BackgroundStats::adjusted_line_df(std::string_view line_key) const {
    return adjusted(line_df, line_key, includes_slot);
}

std::uint32_t BackgroundStats::adjusted_token_df(std::string_view token) const {
    return adjusted(token_df, token, includes_slot);
}

}  // namespace vantorel::store
