// Turns what the user typed into a full-text match expression over the index written by
// `index_text`: every term is a double-quoted string, so nothing typed is read as full-text
// syntax; words joined by punctuation form one phrase; Chinese and Japanese runs become a phrase
// of overlapping pairs, or a prefix query when one character long. Pure; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantorel::store {

// The most words a search may hold: the index's cost grows with the square of the terms, so a
// pasted page would hold a reader for minutes. A bigram of a Chinese or Japanese run counts as a
// word.
inline constexpr std::size_t kMaxQueryWords = 128;

struct MatchExpression {
    // The terms joined by " AND ".
    std::string text;
    // The words of all terms.
    std::size_t words = 0;
};

// Nothing when the query holds no term (no search is run).
std::optional<MatchExpression> match_query(std::string_view query);

// The text in double quotes, with each double quote inside doubled.
std::string quote(std::string_view text);

}  // namespace vantorel::store
