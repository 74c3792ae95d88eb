#include "vantorel/store/search/entity_candidates.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "vantorel/store/search/tokenize.hpp"

namespace vantorel::store {

std::vector<std::string> entity_candidates(const std::unordered_map<std::string, std::uint32_t>& slot_token_counts,
                                           const BackgroundStats& stats, std::size_t max_count) {
    double total = 0;
    for (const auto& [token, count] : slot_token_counts) total += count;
    const double slots = std::max<double>(stats.slot_count, 1);

    std::vector<std::pair<double, const std::string*>> scored;
    for (const auto& [token, count] : slot_token_counts) {
        if (count < 2 || !is_identifier_like(token)) continue;
        const double c = count;
        const double expected = total * (c + stats.adjusted_token_df(token)) / std::max(total + slots, 1.0);
        if (!(expected > 0 && expected < c)) continue;
        scored.emplace_back(2 * c * std::log(c / expected), &token);
    }
    std::ranges::sort(scored, [](const auto& a, const auto& b) { return a.first > b.first; });

    std::vector<std::string> best;
    for (std::size_t i = 0; i < scored.size() && i < max_count; ++i) best.push_back(*scored[i].second);
    return best;
}

}  // namespace vantorel::store
