// The identifiers of a slot that stand out against the corpus: tokens seen at least twice in
// the slot whose count is well above what their corpus frequency predicts (a log-likelihood
// score). Pure; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "vantorel/store/search/background_stats.hpp"

namespace vantorel::store {

// At most `max_count` tokens, best first; equal scores come in no defined order.
std::vector<std::string> entity_candidates(const std::unordered_map<std::string, std::uint32_t>& slot_token_counts,
                                           const BackgroundStats& stats, std::size_t max_count);

}  // namespace vantorel::store
