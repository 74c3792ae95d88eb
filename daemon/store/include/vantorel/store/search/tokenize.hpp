// The tokens by which slot text is counted across slots: lower-cased ASCII words that may carry
// inner "-./:_" (versions, paths, identifiers), and overlapping pairs of Chinese, Japanese and
// Korean characters. Everything else separates tokens and is dropped. Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantorel::store {

// The tokens of a line in order, duplicates kept.
std::vector<std::string> tokenize(std::string_view line);

// Whether a token reads like a version, path, address or other identifier rather than a word.
bool is_identifier_like(std::string_view text);

}  // namespace vantorel::store
