#include "vantorel/store/search/line_selection.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <unordered_set>

#include "search/unicode_scan.hpp"
#include "vantorel/common/siphash.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/store/search/line_keys.hpp"
#include "vantorel/store/search/tokenize.hpp"

namespace vantorel::store {

namespace {

constexpr std::uint64_t kFirstSeed = 8557602664300341170ULL;
constexpr std::uint64_t kSeedStep = 5871781006564002453ULL;
constexpr std::uint64_t kMultiplier = 11400714819323198485ULL;
constexpr std::size_t kBandCount = 16;
constexpr std::size_t kBandWidth = 4;
constexpr std::size_t kNearDuplicateAgreement = 45;
constexpr std::size_t kShortestSignature = 4;

// The characters that the index compares: no whitespace, each in its full lower-case mapping.
std::vector<char32_t> signature(std::string_view line) {
    std::vector<char32_t> characters;
    detail::for_each_scalar(line, [&](char32_t c, std::string_view) {
        if (detail::is_white_space(c)) return;
        icu::UnicodeString lowered(static_cast<UChar32>(c));
        lowered.toLower(icu::Locale::getRoot());
        for (std::int32_t i = 0; i < lowered.length(); i = lowered.moveIndex32(i, 1)) {
            characters.push_back(static_cast<char32_t>(lowered.char32At(i)));
        }
    });
    return characters;
}

std::uint64_t band_hash(std::span<const std::uint64_t> band) {
    common::SipHasher13 hasher(0, 0);
    hasher.update_u64_le(band.size());
    for (const std::uint64_t value : band) hasher.update_u64_le(value);
    return hasher.finish();
}

}  // namespace

bool NearDupIndex::insert(std::string_view line) {
    const std::vector<char32_t> characters = signature(line);
    if (characters.size() < kShortestSignature) return false;

    Signature min_hashes;
    min_hashes.fill(std::numeric_limits<std::uint64_t>::max());
    for (std::size_t i = 0; i + 3 <= characters.size(); ++i) {
        common::SipHasher13 hasher(0, 0);
        hasher.update_u64_le(3);
        for (std::size_t k = 0; k < 3; ++k) hasher.update_u32_le(static_cast<std::uint32_t>(characters[i + k]));
        const std::uint64_t shingle = hasher.finish();
        for (std::size_t h = 0; h < kHashCount; ++h) {
            const std::uint64_t seed = kFirstSeed + h * kSeedStep;
            min_hashes[h] = std::min(min_hashes[h], (shingle ^ seed) * kMultiplier);
        }
    }

    std::array<std::uint64_t, kBandCount> band_hashes{};
    std::set<std::size_t> similar_candidates;
    for (std::size_t band = 0; band < kBandCount; ++band) {
        band_hashes[band] = band_hash(std::span(min_hashes).subspan(band * kBandWidth, kBandWidth));
        const auto bucket = buckets_.find({band, band_hashes[band]});
        if (bucket != buckets_.end()) similar_candidates.insert(bucket->second.begin(), bucket->second.end());
    }
    for (const std::size_t stored : similar_candidates) {
        std::size_t agreeing = 0;
        for (std::size_t h = 0; h < kHashCount; ++h) agreeing += signatures_[stored][h] == min_hashes[h] ? 1 : 0;
        if (agreeing >= kNearDuplicateAgreement) return true;
    }

    const std::size_t index = signatures_.size();
    signatures_.push_back(min_hashes);
    for (std::size_t band = 0; band < kBandCount; ++band) buckets_[{band, band_hashes[band]}].push_back(index);
    return false;
}

namespace {

constexpr std::uint32_t kFurnitureMinimumSlots = 8;
constexpr std::uint32_t kFurnitureMinimumDf = 4;
constexpr double kFurnitureShareOfSlots = 0.2;
constexpr double kIdentifierBoost = 1.6;
constexpr double kRepeatedBoost = 1.3;
constexpr double kBaseScoreShareOfGain = 0.25;
constexpr double kSmallestGain = 0.0001;

struct Candidate {
    std::vector<std::string> tokens;
    std::size_t group = 0;
    std::size_t line = 0;
    std::size_t length = 1;
    double base_score = 0;
    bool near_duplicate = false;
    bool chosen = false;
};

class Selection {
public:
    Selection(const BackgroundStats& stats, std::size_t group_count, std::size_t budget)
        : stats_(stats),
          log_slots_plus_one_(std::log(static_cast<double>(std::max<std::uint32_t>(stats.slot_count, 1)) + 1)),
          chosen_(group_count),
          used_(group_count, 0),
          remaining_(budget) {}

    // How rare the token is in the corpus, 0 (in every slot) to 1 (in none).
    double nidf(const std::string& token) const {
        const double slots = std::max<std::uint32_t>(stats_.slot_count, 1);
        return std::log((slots + 1) / (stats_.adjusted_token_df(token) + 1.0)) / log_slots_plus_one_;
    }

    bool is_furniture(std::string_view line) const {
        if (stats_.slot_count < kFurnitureMinimumSlots) return false;
        const std::uint32_t df = stats_.adjusted_line_df(dedup_key(normalise_line(line)));
        return df >= kFurnitureMinimumDf && df >= kFurnitureShareOfSlots * stats_.slot_count;
    }

    double base_score(const std::vector<std::string>& tokens, bool repeated) const {
        if (tokens.empty()) return 0;
        double sum = 0;
        for (const std::string& token : tokens) sum += nidf(token);
        double score = sum / std::sqrt(static_cast<double>(tokens.size()));
        if (std::ranges::any_of(tokens, [](const std::string& t) { return is_identifier_like(t); })) {
            score *= kIdentifierBoost;
        }
        return repeated ? score * kRepeatedBoost : score;
    }

    double gain(const Candidate& candidate) const {
        double fresh = 0;
        for (const std::string& token : candidate.tokens) {
            if (!covered_.contains(token)) fresh += nidf(token);
        }
        return (fresh + kBaseScoreShareOfGain * candidate.base_score) / static_cast<double>(candidate.length);
    }

    bool fits_budget(const Candidate& candidate) const { return candidate.length <= remaining_; }
    std::size_t used(std::size_t group) const { return used_[group]; }

    void choose(Candidate& candidate) {
        candidate.chosen = true;
        chosen_[candidate.group].push_back(candidate.line);
        used_[candidate.group] += candidate.length;
        covered_.insert(candidate.tokens.begin(), candidate.tokens.end());
        remaining_ -= std::min(remaining_, candidate.length);
    }

    std::vector<std::vector<std::size_t>> result() && {
        for (auto& lines : chosen_) std::ranges::sort(lines);
        return std::move(chosen_);
    }

private:
    const BackgroundStats& stats_;
    double log_slots_plus_one_;
    std::vector<std::vector<std::size_t>> chosen_;
    std::vector<std::size_t> used_;
    std::unordered_set<std::string> covered_;
    std::size_t remaining_;
};

// Unflagged beats flagged; then the higher score; the earlier one on a tie.
bool better_first_line(const Candidate& a, const Candidate& b) {
    if (a.near_duplicate != b.near_duplicate) return !a.near_duplicate;
    return a.base_score > b.base_score;
}

}  // namespace

std::vector<std::vector<std::size_t>> select_lines(const std::vector<LineGroup>& groups, const BackgroundStats& stats,
                                                   std::size_t budget_characters, std::size_t group_cap_characters) {
    Selection selection(stats, groups.size(), budget_characters);
    NearDupIndex near_duplicates;
    std::vector<Candidate> candidates;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const LineGroup& group = groups[g];
        for (std::size_t l = 0; l < group.lines.size(); ++l) {
            const std::string& line = group.lines[l];
            if (selection.is_furniture(line)) continue;
            const bool repeated = l < group.line_frames.size() && group.line_frames[l] > 2;
            Candidate candidate{.tokens = tokenize(line),
                                .group = g,
                                .line = l,
                                .length = std::max<std::size_t>(common::count_scalars(line), 1),
                                .near_duplicate = near_duplicates.insert(line)};
            candidate.base_score = selection.base_score(candidate.tokens, repeated);
            candidates.push_back(std::move(candidate));
        }
    }

    std::vector<std::optional<std::size_t>> best_of_group(groups.size());
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        auto& best = best_of_group[candidates[c].group];
        if (!best || better_first_line(candidates[c], candidates[*best])) best = c;
    }
    std::vector<std::size_t> firsts;
    for (const auto& best : best_of_group) {
        if (best) firsts.push_back(*best);
    }
    std::ranges::stable_sort(
        firsts, [&](std::size_t a, std::size_t b) { return candidates[a].base_score > candidates[b].base_score; });
    // The per-group cap does not hold back an entry's first line.
    for (const std::size_t c : firsts) {
        if (selection.fits_budget(candidates[c])) selection.choose(candidates[c]);
    }

    while (true) {
        Candidate* pick = nullptr;
        double pick_gain = 0;
        for (Candidate& candidate : candidates) {
            if (candidate.chosen || candidate.near_duplicate || !selection.fits_budget(candidate) ||
                selection.used(candidate.group) + candidate.length > group_cap_characters) {
                continue;
            }
            const double gain = selection.gain(candidate);
            if (pick == nullptr || gain > pick_gain) {
                pick = &candidate;
                pick_gain = gain;
            }
        }
        if (pick == nullptr || pick_gain <= kSmallestGain) break;
        selection.choose(*pick);
    }
    return std::move(selection).result();
}

}  // namespace vantorel::store
