// What a line reads as, word by word, and how two readings of one line are merged: the boxes
// the page's lines and words take, the words an engine read with their confidences, the Han
// characters among them, and the merge that keeps, where two models read the same pixels, the
// words of the one that read them better, a run of Han characters whole from one model.
// Threading: plain values and pure functions.
#pragma once

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <unicode/umachine.h>

#include "line_image.hpp"

namespace vantorel::ocr {

// No line of text is higher than this many pixels: what the layout offers so high is a frame.
inline constexpr int kMaxLargeLineHeight = 200;
// Lower than this many pixels, a line holds no text the models could read.
inline constexpr int kMinTextHeight = 8;

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;

    [[nodiscard]] bool intersects(const Box& other) const {
        return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
    }
    // Neither is more than half again as high as the other: two pieces of one text line.
    // Too low for a line of text and at most half as high as the other, which it overlaps: a
    // sliver of the other's glyphs.
    [[nodiscard]] bool sliver_of(const Box& other) const {
        const int height = bottom - top;
        return height < kMinTextHeight && 2 * height <= other.bottom - other.top && intersects(other);
    }
    // Mostly inside the other, a large line at least twice as high: a piece of the other's
    // glyphs, such as the middle of a thick stroke the polarity step turned over.
    [[nodiscard]] bool piece_of(const Box& other) const {
        const int height = bottom - top;
        const int other_height = other.bottom - other.top;
        if (2 * height > other_height || other_height < kLargeLineHeight || other_height > kMaxLargeLineHeight) {
            return false;
        }
        const long shared_width = std::max(0, std::min(right, other.right) - std::max(left, other.left));
        const long shared_height = std::max(0, std::min(bottom, other.bottom) - std::max(top, other.top));
        return 5 * shared_width * shared_height >= 4L * (right - left) * height;
    }
    // Wider and higher than any line of text: the edge of a window or panel.
    [[nodiscard]] bool frame() const {
        return bottom - top > kMaxLargeLineHeight && right - left > kMaxLargeLineHeight;
    }
    // Too low or too high to hold a line of text: a rule, or a frame around a window or panel.
    [[nodiscard]] bool shape() const {
        const int height = bottom - top;
        return height < kMinTextHeight || height > kMaxLargeLineHeight;
    }
    [[nodiscard]] bool as_high_as(const Box& other) const {
        const int lower = std::min(bottom - top, other.bottom - other.top);
        const int higher = std::max(bottom - top, other.bottom - other.top);
        return 2 * higher <= 3 * lower;
    }
    // As high, on the same text row (sharing half of it) and apart by less than its height.
    [[nodiscard]] bool beside(const Box& other) const {
        const int height = std::min(bottom - top, other.bottom - other.top);
        const int shared = std::min(bottom, other.bottom) - std::max(top, other.top);
        const int gap = std::max(left, other.left) - std::min(right, other.right);
        return as_high_as(other) && 2 * shared >= height && gap < height;
    }
    // As high, on the same text row and apart by less than one and a half of its height: pieces
    // of one row, never two columns.
    [[nodiscard]] bool close_beside(const Box& other) const {
        const int height = std::min(bottom - top, other.bottom - other.top);
        const int shared = std::min(bottom, other.bottom) - std::max(top, other.top);
        const int gap = std::max(left, other.left) - std::min(right, other.right);
        return as_high_as(other) && 2 * shared >= height && 2 * gap < 3 * height;
    }
    void include(const Box& other) {
        left = std::min(left, other.left);
        top = std::min(top, other.top);
        right = std::max(right, other.right);
        bottom = std::max(bottom, other.bottom);
    }
};

struct Reading {
    std::string text;
    float confidence = 0;
    // Where the words read lie in the still, when the reading was put together from its words
    // (a line read again alone, cut out and brought down in scale, has its words' boxes mapped
    // back): across, the line's region. Empty otherwise, and the line's box from the layout stands.
    std::optional<Box> words_box;
};

struct Word {
    int left = 0, right = 0;
    int top = 0, bottom = 0;
    std::string text;
    float confidence = 0;
    // Read by the English pass as a confident Latin word (in a line with Han strokes, one not
    // drawn like Han characters).
    bool latin = false;
};

struct WordsOfLine {
    std::vector<Word> words;  // left to right
    float confidence = 0;
};

// Whether a code point is a Han (or other East Asian wide) character, and whether a text holds one.
[[nodiscard]] bool is_cjk(UChar32 c);
[[nodiscard]] bool contains_cjk(const std::string& text);

// The Chinese models put a space between most characters; Chinese is written without them,
// and the search index pairs neighbouring characters, so spaces between two of them go.
[[nodiscard]] std::string join_cjk_runs(const std::string& text);

// The box the words take together; none without a word.
[[nodiscard]] std::optional<Box> box_of(std::span<const Word> words);

// The words as one reading: their text joined, their mean confidence and their box.
[[nodiscard]] Reading reading_of(const std::vector<Word>& words);

// The confidence of a run of words, or of the Han words among them: its least confident word's,
// as one misread character spoils the run; below any real one when there is no such word.
[[nodiscard]] float least_confidence(std::span<const Word> words, bool han_only);

// Where two readings of a line differ in their Han characters, mostly in the forms the
// Simplified and the Traditional model give one character, each word of the first that the
// second reads otherwise over the same pixels is a vote for the more confident of the two:
// above zero, the first reading's forms won more of the characters.
[[nodiscard]] int form_votes(std::span<const Word> first, std::span<const Word> second);

// The Chinese models run Latin words together ("theteam"): a Latin word of theirs over whose
// pixels the English pass read as many letters in two or more words is cut where those words
// end, each piece in the English word's box. The letters stay the Chinese model's.
[[nodiscard]] std::vector<Word> spaced_like(std::span<const Word> chinese, std::span<const Word> english);

// Which side of two readings gives every Han character of the merged line: a line is written in
// one script, so two Chinese readings never lend it characters each.
enum class HanSide { Either, First, Second };

// Two readings of one line joined word by word: where words of the two overlap, the side whose
// words there are read with more confidence is kept. The Chinese models read each character as
// a word of its own; a run of them is one word of the text, written in one script, so a group
// that holds Han characters takes in the Han characters that follow on either side, and the
// run comes whole from one model, judged by its Han characters alone (the boxes of the words at
// its ends may overlap a Latin neighbour's), or from the side `han_side` names, while the Latin
// words around it come each from the model that read it better. `first_han_lead`, when given,
// gains one for each Han word kept from the first reading and loses one for each from the second.
[[nodiscard]] std::vector<Word> merged_words(std::span<const Word> first, std::span<const Word> second,
                                             HanSide han_side = HanSide::Either, int* first_han_lead = nullptr);

}  // namespace vantorel::ocr
