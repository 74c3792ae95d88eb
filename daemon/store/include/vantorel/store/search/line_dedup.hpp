// The keeper of one slot's distinct screen lines. Lines with equal duplicate keys fold into one
// entry; a line sharing its first 12 comparison characters with an entry and at least 80 % of
// the shorter comparison form is a near-duplicate, and the longest variant is kept.
// Threading: a LineDedup belongs to one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantorel::store {

class LineDedup {
public:
    // The index of a newly created entry; nothing when the line was folded into an entry or
    // is shorter than two characters once normalised.
    std::optional<std::size_t> observe(std::string_view raw_line);

    // Entries in first-seen order, each normalised; parallel to counts().
    [[nodiscard]] const std::vector<std::string>& lines() const { return lines_; }
    // How many observed lines each entry stands for (saturating).
    [[nodiscard]] const std::vector<std::uint32_t>& counts() const { return counts_; }

private:
    void count(std::size_t index);

    std::vector<std::string> lines_;
    std::vector<std::uint32_t> counts_;
    // Every duplicate key ever folded into an entry; keys are never shared between entries.
    std::unordered_map<std::string, std::size_t> by_key_;
    // The first entry that had each 12-character comparison prefix.
    std::unordered_map<std::string, std::size_t> by_prefix_;
};

}  // namespace vantorel::store
