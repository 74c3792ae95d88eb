// Full-text hits in the order of one statement that ranks every match by bm25, then newer
// evidence, then smaller evidence id, without reading the evidence row of every match: a
// frequent term matches a large share of the vault, and a primary-key lookup per match costs
// far more than its bm25. Each search runs inside one read transaction of the caller's
// connection.
// Threading: as the connection's own; its statements come from the connection's statement
// cache (preparing them anew costs more than a rare term's whole search).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "vantorel/store/core/database.hpp"
#include "vantorel/store/search/search_hit.hpp"
#include "vantorel/store/search/search_index.hpp"

namespace vantorel::store {

// `expression` is a match expression of match_query; each hit's score is its negated bm25. With a
// range, only evidence started in it is ranked.
StoreResult<std::vector<SearchHit>> ranked_full_text_hits(Database& db, std::string_view expression, std::int64_t limit,
                                                          std::optional<CaptureRange> range);

}  // namespace vantorel::store
