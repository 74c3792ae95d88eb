// Full-text hits in the order of one statement that ranks every match by bm25, then newer
// evidence, then smaller evidence id, without reading the evidence row of every match: a
// frequent term matches a large share of the vault, and a primary-key lookup per match costs
// far more than its bm25. Each search runs inside one read transaction of the caller's
// connection.
// Threading: safe from any thread. The statements of each pooled connection are prepared once
// and kept for it (preparing them anew costs more than a rare term's whole search); a
// connection is used by one thread at a time, and the pool's connections live as long as the
// vault, which outlives this.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vantorel/store/database.hpp"
#include "vantorel/store/search/search_hit.hpp"

namespace vantorel::store {

class FullTextRanking {
public:
    FullTextRanking();
    FullTextRanking(const FullTextRanking&) = delete;
    FullTextRanking& operator=(const FullTextRanking&) = delete;
    ~FullTextRanking();

    // `expression` is a match expression of match_query; each hit's score is its negated bm25.
    StoreResult<std::vector<SearchHit>> ranked_hits(Database& db, std::string_view expression, std::int64_t limit);

private:
    struct Statements;
    StoreResult<Statements*> statements_for(Database& db);

    std::mutex mutex_;
    std::unordered_map<const sqlite3*, std::unique_ptr<Statements>> by_connection_;
};

}  // namespace vantorel::store
