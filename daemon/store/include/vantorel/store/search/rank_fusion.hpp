// Reciprocal-rank fusion of the full-text and the semantic hit lists: each list position r adds
// 1/(r + 61) to a hit's fused score, a hit found twice keeps its first (full-text) fields, and
// the result is in the order of `sort_hits`. Pure; safe from any thread.
#pragma once

#include <cstddef>
#include <vector>

#include "vantorel/store/search/search_hit.hpp"

namespace vantorel::store {

// Both lists best first; returns at most `limit` hits.
std::vector<SearchHit> fuse_search_results(std::vector<SearchHit> full_text_hits, std::vector<SearchHit> semantic_hits,
                                           std::size_t limit);

}  // namespace vantorel::store
