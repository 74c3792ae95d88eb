#include "vantorel/store/search/search_hit.hpp"

#include <algorithm>
#include <bit>
#include <functional>
#include <tuple>

namespace vantorel::store {

namespace {

// A float's bits as an integer whose order is the total order of floats: negative values have
// their magnitude bits flipped, so they sort below zero and below each other by magnitude.
std::int32_t total_order_key(float value) {
    const auto bits = std::bit_cast<std::int32_t>(value);
    return bits < 0 ? bits ^ 0x7fffffff : bits;
}

}  // namespace

SearchHitKey::SearchHitKey(const SearchHit& hit)
    : moment_id(hit.moment_id),
      session_id(hit.session_id),
      source(hit.source),
      text(hit.text),
      captured_at_ms(hit.captured_at_ms) {}

std::size_t SearchHitKeyHash::operator()(const SearchHitKey& key) const noexcept {
    std::size_t seed = std::hash<std::int64_t>{}(key.captured_at_ms);
    for (const std::string* part : {&key.moment_id, &key.session_id, &key.source, &key.text}) {
        seed ^= std::hash<std::string>{}(*part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    }
    return seed;
}

void sort_hits(std::span<SearchHit> hits) {
    std::ranges::stable_sort(hits, [](const SearchHit& a, const SearchHit& b) {
        const auto a_score = total_order_key(a.score);
        const auto b_score = total_order_key(b.score);
        if (a_score != b_score) return a_score > b_score;
        if (a.captured_at_ms != b.captured_at_ms) return a.captured_at_ms > b.captured_at_ms;
        // char_traits<char> compares as unsigned char, so this is the byte order.
        return std::tie(a.session_id, a.moment_id, a.source, a.text) <
               std::tie(b.session_id, b.moment_id, b.source, b.text);
    });
}

}  // namespace vantorel::store
