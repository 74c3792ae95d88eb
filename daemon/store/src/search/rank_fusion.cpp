#include "vantorel/store/search/rank_fusion.hpp"

#include <algorithm>
#include <unordered_map>

namespace vantorel::store {

namespace {

// Positions from here on contribute as this one would, so far ranks keep a tiny positive share.
constexpr std::size_t kLastRank = 65535;

struct FusedEntry {
    SearchHit hit;
    float score = 0;
};

using FusionTable = std::unordered_map<SearchHitKey, FusedEntry, SearchHitKeyHash>;

void add_rank(FusionTable& table, SearchHit&& hit, std::size_t rank) {
    const float contribution = 1.0F / (static_cast<float>(std::min(rank, kLastRank)) + 60.0F + 1.0F);
    SearchHitKey key(hit);
    const auto found = table.find(key);
    if (found != table.end()) {
        found->second.score += contribution;
        return;
    }
    table.emplace(std::move(key), FusedEntry{std::move(hit), contribution});
}

}  // namespace

std::vector<SearchHit> fuse_search_results(std::vector<SearchHit> full_text_hits, std::vector<SearchHit> semantic_hits,
                                           std::size_t limit) {
    FusionTable table;
    for (std::size_t rank = 0; rank < full_text_hits.size(); ++rank)
        add_rank(table, std::move(full_text_hits[rank]), rank);
    for (std::size_t rank = 0; rank < semantic_hits.size(); ++rank)
        add_rank(table, std::move(semantic_hits[rank]), rank);

    // The sort keys cover every field of the merge key, so the table's order does not show.
    std::vector<SearchHit> fused;
    fused.reserve(table.size());
    for (auto& [key, entry] : table) {
        entry.hit.score = entry.score;
        fused.push_back(std::move(entry.hit));
    }
    sort_hits(fused);
    if (fused.size() > limit) fused.resize(limit);
    return fused;
}

}  // namespace vantorel::store
