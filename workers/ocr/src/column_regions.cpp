#include "column_regions.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include <leptonica/allheaders.h>

#include "ink_rows.hpp"
#include "line_readings.hpp"

namespace vantorel::ocr {
namespace {

// The page is looked at in bands of this many pixel rows: a band holds ink at a column when any
// of its rows does.
constexpr int kBandRows = 2;
// A gutter is at least this many lines high and wide; the text beside it on each side inks at
// least this many lines' worth of its bands. A man page's short option before its description
// ("-b     like ...") leaves a gap as wide as four letters for a line or two, never a gutter.
constexpr int kGutterHeightLines = 5;
constexpr int kGutterWidthLines = 5;
constexpr int kSideInkLines = 2;
// And it runs down at least this many quarters of the height of the area it cuts.
constexpr int kGutterShare = 3;
// A page is cut this often at most, so a table of many columns costs a bounded number of reads.
constexpr int kMaxCutDepth = 6;
constexpr std::size_t kMaxRegions = 48;
// Text on both sides of a gutter whose rows lie level with each other, at least this many rows on
// each side and this many in five of each level with a row across, is one table: its gutters part
// its columns, not the page's.
constexpr int kTableRows = 8;
constexpr int kLevelRowsInFive = 4;

// Which columns of the page hold ink, band by band, kept as counts along each band so that
// whether a stretch of a band holds ink is one subtraction.
class BandInk {
public:
    explicit BandInk(Pix* binary)
        : width_(pixGetWidth(binary)),
          bands_((pixGetHeight(binary) + kBandRows - 1) / kBandRows),
          counts_(static_cast<std::size_t>(width_ + 1) * static_cast<std::size_t>(bands_), 0) {
        std::vector<std::uint8_t> inked(static_cast<std::size_t>(width_));
        const l_int32 height = pixGetHeight(binary);
        const l_int32 words_per_line = pixGetWpl(binary);
        for (int band = 0; band < bands_; ++band) {
            std::ranges::fill(inked, 0);
            for (l_int32 y = band * kBandRows; y < std::min(height, (band + 1) * kBandRows); ++y) {
                const l_uint32* row = pixGetData(binary) + static_cast<std::ptrdiff_t>(y) * words_per_line;
                for (l_int32 word = 0; word < words_per_line; ++word) {
                    if (row[word] == 0) continue;  // 32 columns without ink
                    for (l_int32 x = word * 32; x < std::min(width_, (word + 1) * 32); ++x) {
                        if (GET_DATA_BIT(row, x) != 0) inked[static_cast<std::size_t>(x)] = 1;
                    }
                }
            }
            std::uint32_t* count = counts_.data() + static_cast<std::size_t>(band) * (width_ + 1);
            for (int x = 0; x < width_; ++x) count[x + 1] = count[x] + inked[static_cast<std::size_t>(x)];
        }
    }
    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int bands() const { return bands_; }
    [[nodiscard]] bool inked(int band, int left, int right) const {
        const std::uint32_t* count = counts_.data() + static_cast<std::size_t>(band) * (width_ + 1);
        return count[right] != count[left];
    }
    // How many bands of [first, last) hold ink between columns left and right.
    [[nodiscard]] int inked_bands(int left, int right, int first, int last) const {
        int inked_count = 0;
        for (int band = first; band < last; ++band) inked_count += inked(band, left, right) ? 1 : 0;
        return inked_count;
    }

private:
    int width_;
    int bands_;
    std::vector<std::uint32_t> counts_;
};

// A region in columns and bands: [left, right) x [first, last).
struct Area {
    int left, right, first, last;
};

// The highest stretch of ground of the area at least the gutter's width across, with text on
// both sides of it; of two as high, the wider. Band by band from the top, each column's run of
// ground ending there is known; in a row of columns whose runs are at least a gutter high, the
// window of the gutter's width whose lowest run is highest gives the stretch's height, and the
// stretch reaches as far on each side as the runs are that high.
// Columns in `blocked` (one flag per column of the area) are taken for ink.
std::optional<Area> find_gutter(const BandInk& ink, const Area& area, int line_height,
                                const std::vector<bool>& blocked) {
    // A gutter that ends part of the way down the area is most often the ground beside the end
    // of a paragraph's lines: cut there, the page's rows would be read in pieces.
    const int min_bands =
        std::max({1, kGutterHeightLines * line_height / kBandRows, kGutterShare * (area.last - area.first) / 4});
    const int min_width = std::max(1, kGutterWidthLines * line_height);
    const int side_bands = kSideInkLines * line_height / kBandRows;
    const auto width = static_cast<std::size_t>(area.right - area.left);
    std::vector<int> ground(width, 0);  // each column's run of ground ending at the band
    std::vector<std::size_t> window;    // the window's columns by rising run, its lowest first
    std::optional<Area> best;
    const auto better = [&](const Area& gutter) {
        if (!best) return true;
        const int height = gutter.last - gutter.first;
        const int best_height = best->last - best->first;
        return height > best_height || (height == best_height && gutter.right - gutter.left > best->right - best->left);
    };
    for (int band = area.first; band < area.last; ++band) {
        for (std::size_t i = 0; i < width; ++i) {
            const int x = area.left + static_cast<int>(i);
            ground[i] = blocked[i] || ink.inked(band, x, x + 1) ? 0 : ground[i] + 1;
        }
        for (std::size_t start = 0; start < width;) {
            if (ground[start] < min_bands) {
                ++start;
                continue;
            }
            std::size_t end = start;
            while (end < width && ground[end] >= min_bands) ++end;
            if (end - start >= static_cast<std::size_t>(min_width)) {
                // The highest lowest run over windows of the gutter's width (a queue of minima).
                window.clear();
                int height = 0;
                std::size_t at = start;
                for (std::size_t i = start; i < end; ++i) {
                    while (!window.empty() && ground[window.back()] >= ground[i]) window.pop_back();
                    window.push_back(i);
                    if (window.front() + static_cast<std::size_t>(min_width) <= i) window.erase(window.begin());
                    if (i + 1 >= start + static_cast<std::size_t>(min_width) && ground[window.front()] > height) {
                        height = ground[window.front()];
                        at = i;
                    }
                }
                std::size_t left = at + 1 - static_cast<std::size_t>(min_width);
                std::size_t right = at + 1;
                while (left > start && ground[left - 1] >= height) --left;
                while (right < end && ground[right] >= height) ++right;
                const Area gutter{area.left + static_cast<int>(left), area.left + static_cast<int>(right),
                                  band + 1 - height, band + 1};
                // Ground along the area's edge is a margin, not a gutter.
                if (better(gutter) &&
                    ink.inked_bands(area.left, gutter.left, gutter.first, gutter.last) >= side_bands &&
                    ink.inked_bands(gutter.right, area.right, gutter.first, gutter.last) >= side_bands) {
                    best = gutter;
                }
            }
            start = end;
        }
    }
    return best;
}

// The runs of bands of [first, last) that hold ink between columns left and right, at least
// `min_bands` high: the rows of text there, as [first band, last band).
std::vector<std::pair<int, int>> ink_rows_between(const BandInk& ink, int left, int right, int first, int last,
                                                  int min_bands) {
    std::vector<std::pair<int, int>> rows;
    int start = -1;
    for (int band = first; band <= last; ++band) {
        const bool inked = band < last && ink.inked(band, left, right);
        if (inked && start < 0) start = band;
        if (!inked && start >= 0) {
            if (band - start >= min_bands) rows.emplace_back(start, band);
            start = -1;
        }
    }
    return rows;
}

// How many of the rows of `one` lie level with a row of `other`: they share at least half the
// height of the lower of the two.
int level_rows(const std::vector<std::pair<int, int>>& one, const std::vector<std::pair<int, int>>& other) {
    int level = 0;
    for (const auto& [top, bottom] : one) {
        const bool beside = std::ranges::any_of(other, [top, bottom](const auto& row) {
            const int shared = std::min(bottom, row.second) - std::max(top, row.first);
            return 2 * shared >= std::min(bottom - top, row.second - row.first);
        });
        level += beside ? 1 : 0;
    }
    return level;
}

// Whether the text on both sides of the gutter is one table. Cut into its columns, a table's
// cells are each read as a line of their own, without the rest of the row (a code "SO-48210"
// alone reads "$0-48210"), and many of them twice.
bool parts_a_table(const BandInk& ink, const Area& area, const Area& gutter, int line_height) {
    const int min_bands = std::max(1, line_height / 2 / kBandRows);
    const auto left = ink_rows_between(ink, area.left, gutter.left, gutter.first, gutter.last, min_bands);
    const auto right = ink_rows_between(ink, gutter.right, area.right, gutter.first, gutter.last, min_bands);
    const auto enough = [](int level, std::size_t rows) {
        return rows >= static_cast<std::size_t>(kTableRows) &&
               5 * static_cast<std::size_t>(level) >= kLevelRowsInFive * rows;
    };
    return enough(level_rows(left, right), left.size()) && enough(level_rows(right, left), right.size());
}

// The gutter the area is cut at: the best one that does not part the columns of a table.
// `table` tells whether the area holds a table's columns.
std::optional<Area> page_gutter(const BandInk& ink, const Area& area, int line_height, bool& table) {
    std::vector<bool> blocked(static_cast<std::size_t>(area.right - area.left), false);
    table = false;
    while (true) {
        auto gutter = find_gutter(ink, area, line_height, blocked);
        if (!gutter || !parts_a_table(ink, area, *gutter, line_height)) return gutter;
        table = true;
        std::fill(blocked.begin() + (gutter->left - area.left), blocked.begin() + (gutter->right - area.left), true);
    }
}

void cut(const BandInk& ink, const Area& area, int line_height, int depth, std::vector<PageRegion>& regions) {
    if (area.left >= area.right || area.first >= area.last) return;
    if (ink.inked_bands(area.left, area.right, area.first, area.last) == 0) return;
    bool table = false;
    auto gutter = depth < kMaxCutDepth && regions.size() + 4 <= kMaxRegions ? page_gutter(ink, area, line_height, table)
                                                                            : std::nullopt;
    if (!gutter) {
        regions.push_back({{area.left, area.first * kBandRows, area.right, area.last * kBandRows}, table});
        return;
    }
    // The areas above and below meet the gutter's at a row of bands without ink across the whole
    // area, so that no line beside the gutter is cut in two.
    const auto blank = [&](int band) { return !ink.inked(band, area.left, area.right); };
    while (gutter->first < gutter->last && !blank(gutter->first)) ++gutter->first;
    while (gutter->last > gutter->first && !blank(gutter->last - 1)) --gutter->last;
    cut(ink, {area.left, area.right, area.first, gutter->first}, line_height, depth + 1, regions);
    // Cut down the middle of the gutter: Tesseract loses glyphs that touch the edge of what it reads.
    const int middle = (gutter->left + gutter->right) / 2;
    cut(ink, {area.left, middle, gutter->first, gutter->last}, line_height, depth + 1, regions);
    cut(ink, {middle, area.right, gutter->first, gutter->last}, line_height, depth + 1, regions);
    cut(ink, {area.left, area.right, gutter->last, area.last}, line_height, depth + 1, regions);
}

}  // namespace

std::vector<PageRegion> column_regions(Pix* binary) {
    const int height = pixGetHeight(binary);
    const int width = pixGetWidth(binary);
    const int line_height = usual_ink_row_height(binary, kMinTextHeight, kMaxLargeLineHeight);
    if (line_height <= 0) return {{{0, 0, width, height}, false}};
    const BandInk ink(binary);
    std::vector<PageRegion> regions;
    cut(ink, {0, ink.width(), 0, ink.bands()}, line_height, 0, regions);
    for (PageRegion& region : regions) region.bottom = std::min(region.bottom, height);
    if (regions.empty()) regions.push_back({{0, 0, width, height}, false});
    return regions;
}

}  // namespace vantorel::ocr
