// Chooses the screen lines of a slot card worth showing a language model: drops lines that are
// furniture across many slots, flags near-duplicates (MinHash over character trigrams with
// banded lookup), gives each timeline entry its best line and then adds lines by how many new
// rare tokens they bring per character, within a total budget and a per-entry cap.
// Pure; a NearDupIndex belongs to one thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantorel/store/search/background_stats.hpp"

namespace vantorel::store {

class NearDupIndex {
public:
    static constexpr std::size_t kHashCount = 64;

    // True when the line resembles a line inserted before (it is then not stored); false when it
    // was stored, or is too short to judge.
    bool insert(std::string_view line);

private:
    using Signature = std::array<std::uint64_t, kHashCount>;

    std::vector<Signature> signatures_;
    // (band, band hash) to the indices of the stored signatures that have that band.
    std::map<std::pair<std::size_t, std::uint64_t>, std::vector<std::size_t>> buckets_;
};

// The lines of one timeline entry and how many frames showed each (missing counts are 0).
struct LineGroup {
    std::vector<std::string> lines;
    std::vector<std::uint32_t> line_frames;
};

// Per group, in input order, the indices of its chosen lines in ascending order.
std::vector<std::vector<std::size_t>> select_lines(const std::vector<LineGroup>& groups, const BackgroundStats& stats,
                                                   std::size_t budget_characters, std::size_t group_cap_characters);

}  // namespace vantorel::store
