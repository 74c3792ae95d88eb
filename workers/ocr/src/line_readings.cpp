#include "line_readings.hpp"

#include <algorithm>
#include <cstdint>
#include <ranges>

#include <unicode/utf8.h>

namespace vantorel::ocr {

bool is_cjk(UChar32 c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

bool contains_cjk(const std::string& text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t offset = 0; offset < length;) {
        UChar32 value = 0;
        U8_NEXT(bytes, offset, length, value);
        if (is_cjk(value)) return true;
    }
    return false;
}

std::string join_cjk_runs(const std::string& text) {
    struct Char {
        UChar32 value;
        std::size_t start;
        std::size_t end;
    };
    std::vector<Char> chars;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t offset = 0; offset < length;) {
        const auto start = static_cast<std::size_t>(offset);
        UChar32 value = 0;
        U8_NEXT(bytes, offset, length, value);
        chars.push_back({value, start, static_cast<std::size_t>(offset)});
    }
    std::string out;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const bool space_between_cjk = chars[i].value == ' ' && i > 0 && i + 1 < chars.size() &&
                                       is_cjk(chars[i - 1].value) && is_cjk(chars[i + 1].value);
        if (!space_between_cjk) out.append(text, chars[i].start, chars[i].end - chars[i].start);
    }
    return out;
}

std::optional<Box> box_of(std::span<const Word> words) {
    std::optional<Box> box;
    for (const Word& word : words) {
        const Box word_box{word.left, word.top, word.right, word.bottom};
        if (box) {
            box->include(word_box);
        } else {
            box = word_box;
        }
    }
    return box;
}

Reading reading_of(const std::vector<Word>& words) {
    std::string text;
    float confidence_sum = 0;
    for (const Word& word : words) {
        if (!text.empty()) text += ' ';
        text += word.text;
        confidence_sum += word.confidence;
    }
    const float confidence = words.empty() ? 0.0f : confidence_sum / static_cast<float>(words.size());
    return {join_cjk_runs(text), confidence, box_of(words)};
}

float least_confidence(std::span<const Word> words, bool han_only) {
    float least = -1.0f;
    for (const Word& word : words) {
        if (han_only && !contains_cjk(word.text)) continue;
        least = least < 0 ? word.confidence : std::min(least, word.confidence);
    }
    return least;
}

int form_votes(std::span<const Word> first, std::span<const Word> second) {
    int votes = 0;
    for (const Word& word : first) {
        if (!contains_cjk(word.text)) continue;
        for (const Word& other : second) {
            const bool over_same_pixels = other.left < word.right && word.left < other.right;
            if (!over_same_pixels || other.text == word.text || !contains_cjk(other.text)) continue;
            if (word.confidence != other.confidence) votes += word.confidence > other.confidence ? 1 : -1;
        }
    }
    return votes;
}

std::vector<Word> spaced_like(std::span<const Word> chinese, std::span<const Word> english) {
    const auto ascii = [](const std::string& text) {
        return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    std::vector<Word> spaced;
    for (const Word& word : chinese) {
        // The English words whose middles lie inside the word.
        std::vector<const Word*> inside;
        std::size_t letters = 0;
        for (const Word& other : english) {
            const int middle = (other.left + other.right) / 2;
            if (middle < word.left || middle >= word.right) continue;
            inside.push_back(&other);
            letters += other.text.size();
        }
        const bool cut = inside.size() >= 2 && letters == word.text.size() && ascii(word.text) &&
                         std::ranges::all_of(inside, [&](const Word* other) { return ascii(other->text); });
        if (!cut) {
            spaced.push_back(word);
            continue;
        }
        std::size_t at = 0;
        for (const Word* other : inside) {
            Word piece = *other;
            piece.text = word.text.substr(at, other->text.size());
            piece.confidence = word.confidence;
            at += other->text.size();
            spaced.push_back(std::move(piece));
        }
    }
    return spaced;
}

std::vector<Word> merged_words(std::span<const Word> first, std::span<const Word> second, HanSide han_side,
                               int* first_han_lead) {
    std::vector<Word> merged;
    std::size_t i = 0, j = 0;
    while (i < first.size() || j < second.size()) {
        const std::size_t first_start = i, second_start = j;
        const bool first_leads = j == second.size() || (i < first.size() && first[i].left <= second[j].left);
        const Word& leader = first_leads ? first[i++] : second[j++];
        int right = leader.right;
        const bool han_run = contains_cjk(leader.text);
        // The group grows while a word of either side starts before its right edge, or, in a
        // run of Han characters, is one too and follows one on its side.
        const auto joins = [&](std::span<const Word> side, std::size_t at, std::size_t start) {
            if (side[at].left < right) return true;
            return han_run && contains_cjk(side[at].text) && (at == start || contains_cjk(side[at - 1].text));
        };
        for (bool grew = true; grew;) {
            grew = false;
            for (; i < first.size() && joins(first, i, first_start); ++i, grew = true) {
                right = std::max(right, first[i].right);
            }
            for (; j < second.size() && joins(second, j, second_start); ++j, grew = true) {
                right = std::max(right, second[j].right);
            }
        }
        const auto from_first = first.subspan(first_start, i - first_start);
        const auto from_second = second.subspan(second_start, j - second_start);
        // Where only one side reads Han characters, the other reads Latin text: which of the two
        // it is, not which script's forms, is in question.
        const auto holds_han = [](std::span<const Word> words) {
            return std::ranges::any_of(words, [](const Word& word) { return contains_cjk(word.text); });
        };
        const bool both_han = holds_han(from_first) && holds_han(from_second);
        const bool first_kept = both_han && han_side != HanSide::Either
                                    ? han_side == HanSide::First
                                    : least_confidence(from_first, han_run) >= least_confidence(from_second, han_run);
        const auto kept = first_kept ? from_first : from_second;
        if (first_han_lead != nullptr) {
            const auto han_words =
                std::ranges::count_if(kept, [](const Word& word) { return contains_cjk(word.text); });
            *first_han_lead += static_cast<int>(first_kept ? han_words : -han_words);
        }
        merged.insert(merged.end(), kept.begin(), kept.end());
    }
    return merged;
}

}  // namespace vantorel::ocr
