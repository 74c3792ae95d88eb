// One search hit as the vault returns it (the contract's record), and the one order of hit lists: score first (higher
// is better), then newer capture, then session, moment, source and text. Plain values; the sort is pure and safe from
// any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "vantorel/contract/moment_records.hpp"

namespace vantorel::store {

using contract::SearchHit;

// Every field of a hit but its score: two hits with equal keys are the same hit.
struct SearchHitKey {
    std::string moment_id;
    std::string session_id;
    std::string source;
    std::string text;
    std::int64_t captured_at_ms = 0;

    explicit SearchHitKey(const SearchHit& hit);
    bool operator==(const SearchHitKey&) const = default;
};

struct SearchHitKeyHash {
    std::size_t operator()(const SearchHitKey& key) const noexcept;
};

// Stable; scores compare by the total order of floats (negative zero below positive zero).
void sort_hits(std::span<SearchHit> hits);

}  // namespace vantorel::store
