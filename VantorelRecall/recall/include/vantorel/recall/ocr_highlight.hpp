// Where a still's recognised text holds the search words, and where that is drawn. The query is
// read the way the daemon's full-text search reads it: its punctuation is not text to find, every
// word is (one letter long or spelt as an operator alike), and a search word matches a whole word
// of a line (a run of letters and digits), regardless of letter case and diacritics; in scripts
// written without spaces (Han, kana, Hangul, Thai) it matches any run of characters. The
// recogniser's regions are lines: a matched word's box is where its run of characters between
// blanks is inked in the still, when the still is at hand and shows the line's runs apart (ink at
// the box's ends that no run was read from, an icon or a close button, left aside); otherwise the
// part of its line's box that its characters take, a wide character counting twice.
// Regions come with their origin at the lower-left corner of the image; view rectangles have
// theirs at the top left. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/recall_client/recall_records.hpp"

namespace vantorel::recall {

struct ViewRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const ViewRect&) const = default;
};

// A matched word (or words read as one) of a line: its text and its box, a part of its line's box
// in the same fractions of the still, worked out in 64 bits from the line's 32-bit numbers.
struct HighlightBox {
    std::string text;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const HighlightBox&) const = default;
};

struct ViewSize {
    double width = 0;
    double height = 0;
};

// A still's lightness, one byte a pixel, rows from the top: an I420 picture's Y plane, or one
// channel of a BGRA picture (pixelStride 4).
struct Lightness {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t rowStride = 0;
    int pixelStride = 1;
    [[nodiscard]] std::uint8_t at(int x, int y) const { return data[y * rowStride + std::ptrdiff_t(x) * pixelStride]; }
};

namespace OcrHighlight {

std::vector<std::string> queryTokens(std::string_view query);
// One box for each matched word: its text and its box within its line, lines in the order
// given, words in line order. A search word joined by punctuation the search reads as a phrase
// ("report.pdf", "snake_case") matches its words one after the other in a line, boxed as one. `still`, when given, is
// the still the regions were read from.
std::vector<HighlightBox> matching(const std::vector<recall_client::OcrRegion>& regions, std::string_view query,
                                   const Lightness* still = nullptr);
// Where a still of pixelSize is drawn when fitted, centred, into a view of viewSize.
ViewRect contentRect(ViewSize pixelSize, ViewSize viewSize);
ViewRect rect(const HighlightBox& box, const ViewRect& content);

}  // namespace OcrHighlight
}  // namespace vantorel::recall
