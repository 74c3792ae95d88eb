#include "vantorel/recall/ocr_highlight.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <span>
#include <utility>

#include "vantorel/common/utf8.hpp"

namespace vantorel::recall::OcrHighlight {
namespace {

constexpr std::string_view kSeparators = " \t\n\r\"'()*:^-+";

// Case folded with the diacritics taken off: decomposed, marks dropped, folded.
icu::UnicodeString folded(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(source, status) : source;
    if (U_FAILURE(status)) decomposed = source;
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
        i += U16_LENGTH(c);
    }
    return stripped.foldCase();
}

// One character of a line with its marks: where it lies in the line's text and in its cells (a
// wide character takes two), the run of non-blank characters it belongs to, and its folded form.
struct Letter {
    int32_t begin = 0;
    int32_t end = 0;
    double cell = 0;
    double width = 1;
    std::size_t token = 0;
    icu::UnicodeString folded;
};

// A run of the line's characters between blanks, as the recogniser wrote a word it saw apart.
struct Token {
    double cell = 0;
    double cells = 0;
};

// A word of a line as the full-text index sees one: a run of letters, digits and their marks.
struct Word {
    std::vector<Letter> letters;
    // Of a script written without spaces (Han, kana, Hangul, Thai): searched inside the run.
    bool runsOn = false;
};

struct Line {
    icu::UnicodeString source;
    std::vector<Word> words;
    std::vector<Token> tokens;
    double cells = 0;
};

bool isMark(UChar32 c) {
    const auto type = u_charType(c);
    return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

bool isWordCharacter(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool isWrittenWithoutSpaces(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_IDEOGRAPHIC)) return true;
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(c, &status);
    return U_SUCCESS(status) && (script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA || script == USCRIPT_HANGUL ||
                                 script == USCRIPT_THAI);
}

bool isWide(UChar32 c) {
    const auto width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    return width == U_EA_WIDE || width == U_EA_FULLWIDTH;
}

Line lineOf(std::string_view text) {
    Line line;
    line.source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    std::optional<Word> word;
    bool inToken = false;
    const auto endWord = [&] {
        if (word && !word->letters.empty()) line.words.push_back(std::move(*word));
        word.reset();
    };
    for (int32_t i = 0; i < line.source.length();) {
        const UChar32 c = line.source.char32At(i);
        int32_t end = i + U16_LENGTH(c);
        while (end < line.source.length() && isMark(line.source.char32At(end)))
            end += U16_LENGTH(line.source.char32At(end));
        const double width = isWide(c) ? 2 : 1;
        const bool blank = u_isUWhiteSpace(c);
        if (blank) {
            inToken = false;
        } else if (!inToken) {
            line.tokens.push_back({line.cells, 0});
            inToken = true;
        }
        if (!blank) line.tokens.back().cells += width;
        if (isWordCharacter(c)) {
            if (!word) word.emplace();
            std::string piece;
            line.source.tempSubStringBetween(i, end).toUTF8String(piece);
            word->letters.push_back({i, end, line.cells, width, line.tokens.size() - 1, folded(piece)});
            word->runsOn = word->runsOn || isWrittenWithoutSpaces(c);
        } else {
            endWord();
        }
        line.cells += width;
        i = end;
    }
    endWord();
    return line;
}

// The letters [first, last) of the word that the searched word is: the whole word, or, in a
// script written without spaces, any run of its letters.
std::optional<std::pair<std::size_t, std::size_t>> find(const Word& word, const icu::UnicodeString& searched) {
    const std::size_t starts = word.runsOn ? word.letters.size() : 1;
    for (std::size_t first = 0; first < starts; ++first) {
        icu::UnicodeString joined;
        for (std::size_t last = first; last < word.letters.size() && joined.length() < searched.length();) {
            joined += word.letters[last++].folded;
            if (joined == searched && (word.runsOn || last == word.letters.size())) return std::pair{first, last};
        }
    }
    return std::nullopt;
}

// How far a token's ink may be from its characters' share of the line's ink, as a ratio: a lone
// stroke ("l", "|") inks about a fifth of an average character, a run of capitals ("MW") twice.
constexpr double kNarrowestInk = 0.15;
constexpr double kWidestInk = 4;
// How much wider, in columns, the narrowest blank must be than the widest gap inside a token.
constexpr double kClearGap = 0.5;
// At most this many groups of ink at the ends of a line's box that no token was read from.
constexpr std::size_t kMostStrayGroups = 2;
// Below this contrast a box holds no ink to go by.
constexpr int kLeastContrast = 32;

// A region's box in the still's pixels, [left, right) by [top, bottom) from the top left.
struct PixelBox {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

// Columns [first, last) of the still.
using ColumnRun = std::pair<int, int>;

// The ink of a box, column by column: each column's strongest contrast with the box's ground.
struct ColumnInk {
    int left = 0;
    std::vector<int> strongest;
    int contrast = 0;
    [[nodiscard]] int at(int x) const { return strongest[x - left]; }
};

std::optional<PixelBox> pixelBoxOf(const HighlightBox& region, const Lightness& still) {
    const auto clamped = [](double value, int limit) { return int(std::clamp(value, 0.0, double(limit))); };
    const PixelBox box{
        .left = clamped(std::floor(region.x * still.width), still.width),
        .right = clamped(std::ceil((region.x + region.width) * still.width), still.width),
        .top = clamped(std::floor((1 - region.y - region.height) * still.height), still.height),
        .bottom = clamped(std::ceil((1 - region.y) * still.height), still.height),
    };
    if (box.right <= box.left || box.bottom <= box.top) return std::nullopt;
    return box;
}

// The ground is the lightness most of the box's edge has (the box is drawn tight round the ink,
// which seldom touches its edge).
int groundOf(const PixelBox& box, const Lightness& still) {
    std::array<int, 256> edge{};
    for (int x = box.left; x < box.right; ++x) {
        ++edge[still.at(x, box.top)];
        ++edge[still.at(x, box.bottom - 1)];
    }
    for (int y = box.top; y < box.bottom; ++y) {
        ++edge[still.at(box.left, y)];
        ++edge[still.at(box.right - 1, y)];
    }
    return int(std::ranges::max_element(edge) - edge.begin());
}

ColumnInk columnInkOf(const PixelBox& box, const Lightness& still) {
    const int ground = groundOf(box, still);
    ColumnInk ink{.left = box.left, .strongest = std::vector<int>(box.right - box.left, 0)};
    for (int x = box.left; x < box.right; ++x) {
        for (int y = box.top; y < box.bottom; ++y)
            ink.strongest[x - box.left] = std::max(ink.strongest[x - box.left], std::abs(int(still.at(x, y)) - ground));
    }
    ink.contrast = std::ranges::max(ink.strongest);
    return ink;
}

// Ink is what differs from the ground by at least half the box's strongest contrast, which keeps
// compression's faint ringing out; the inked columns side by side form the runs.
std::vector<ColumnRun> inkedRuns(const ColumnInk& ink) {
    const int threshold = (ink.contrast + 1) / 2;
    std::vector<ColumnRun> runs;
    for (int x = ink.left; x < ink.left + int(ink.strongest.size()); ++x) {
        if (ink.at(x) < threshold) continue;
        if (!runs.empty() && runs.back().second == x) {
            runs.back().second = x + 1;
        } else {
            runs.emplace_back(x, x + 1);
        }
    }
    return runs;
}

// Each gap's width in columns, the runs' edge columns counted by how faint they are: the
// smoothed edges of the letters tell gaps of the same whole width apart.
std::vector<double> gapWidths(const std::vector<ColumnRun>& runs, const ColumnInk& ink) {
    std::vector<double> widths(runs.size() - 1);
    for (std::size_t i = 0; i < widths.size(); ++i) {
        for (int x = runs[i].second - 1; x <= runs[i + 1].first; ++x) widths[i] += 1 - double(ink.at(x)) / ink.contrast;
    }
    return widths;
}

// The gaps' indices, widest first; gaps of one width keep their order.
std::vector<std::size_t> widestFirst(const std::vector<double>& widths) {
    std::vector<std::size_t> byWidth(widths.size());
    for (std::size_t i = 0; i < byWidth.size(); ++i) byWidth[i] = i;
    std::ranges::stable_sort(byWidth, std::greater{}, [&widths](std::size_t i) { return widths[i]; });
    return byWidth;
}

// The groups of runs that the `parts` widest gaps part, left to right.
std::vector<ColumnRun> groupsParted(const std::vector<ColumnRun>& runs, const std::vector<std::size_t>& byWidth,
                                    std::size_t parts) {
    std::vector<std::size_t> gaps(byWidth.begin(), byWidth.begin() + std::ptrdiff_t(parts));
    std::ranges::sort(gaps);
    std::vector<ColumnRun> groups;
    std::size_t first = 0;
    for (std::size_t i = 0; i <= parts; ++i) {
        const std::size_t last = i < parts ? gaps[i] : runs.size() - 1;
        groups.emplace_back(runs[first].first, runs[last].second);
        first = last + 1;
    }
    return groups;
}

// How far the tokens' ink is from their characters' share of it (the largest log ratio), or
// nothing when a token's ink is far wider or narrower for its characters than the line's are on
// average: it was paired with another token's ink, the text not telling the words apart as the
// still does (a word read as two, two words read as one).
std::optional<double> inkSpread(std::span<const ColumnRun> columns, const std::vector<Token>& tokens) {
    double cells = 0;
    for (const Token& token : tokens) cells += token.cells;
    double inkedColumns = 0;
    for (const auto& [from, to] : columns) inkedColumns += to - from;
    double spread = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const double ratio = (columns[i].second - columns[i].first) * cells / (tokens[i].cells * inkedColumns);
        if (ratio < kNarrowestInk || ratio > kWidestInk) return std::nullopt;
        spread = std::max(spread, std::abs(std::log(ratio)));
    }
    return spread;
}

// The line's box may hold ink no token was read from at either end (a tab's icon and its close
// button, a bullet): the tokens then take as many inked groups as there are tokens, in a row,
// among the groups the widest gaps part, and the stray groups at the ends are left. Of the ways
// to do so, the one whose tokens' ink is nearest their characters' share is kept.
std::optional<std::vector<ColumnRun>> tokenColumns(const std::vector<ColumnRun>& runs, const ColumnInk& ink,
                                                   const std::vector<Token>& tokens) {
    const std::vector<double> widths = gapWidths(runs, ink);
    const std::vector<std::size_t> byWidth = widestFirst(widths);
    const std::size_t blanks = tokens.size() - 1;
    std::optional<std::vector<ColumnRun>> best;
    double bestSpread = 0;
    for (std::size_t stray = 0; stray <= kMostStrayGroups; ++stray) {
        const std::size_t parts = blanks + stray;
        if (parts > byWidth.size()) break;
        // The blanks must be clearly wider than every gap left inside a token, or the split is a guess.
        if (parts > 0 && parts < byWidth.size() && widths[byWidth[parts - 1]] < widths[byWidth[parts]] + kClearGap) {
            continue;
        }
        const std::vector<ColumnRun> groups = groupsParted(runs, byWidth, parts);
        for (std::size_t skipped = 0; skipped <= stray; ++skipped) {
            const auto columns = std::span(groups).subspan(skipped, tokens.size());
            const auto spread = inkSpread(columns, tokens);
            if (spread && (!best || *spread < bestSpread)) {
                best.emplace(columns.begin(), columns.end());
                bestSpread = *spread;
            }
        }
        // Stray ink is taken only where the tokens find none of their own.
        if (best) break;
    }
    return best;
}

// Where each of the line's tokens is inked in the still, as fractions of the still's width:
// the columns of the region's box holding ink fall into runs, and the widest gaps between them
// are the blanks between tokens. Nothing when the still does not show as many tokens clearly
// apart (no contrast, words touching, an underline joining them, fewer runs than tokens).
std::optional<std::vector<std::pair<double, double>>> inkedTokens(const HighlightBox& region,
                                                                  const std::vector<Token>& tokens,
                                                                  const Lightness& still) {
    if (tokens.empty() || still.data == nullptr || still.width <= 0 || still.height <= 0) return std::nullopt;
    const auto box = pixelBoxOf(region, still);
    if (!box) return std::nullopt;
    const ColumnInk ink = columnInkOf(*box, still);
    if (ink.contrast < kLeastContrast) return std::nullopt;
    const std::vector<ColumnRun> runs = inkedRuns(ink);
    if (runs.size() < tokens.size()) return std::nullopt;
    const auto columns = tokenColumns(runs, ink, tokens);
    if (!columns) return std::nullopt;
    std::vector<std::pair<double, double>> inked;
    for (const auto& [from, to] : *columns) inked.emplace_back(double(from) / still.width, double(to) / still.width);
    return inked;
}

}  // namespace

std::vector<std::string> queryTokens(std::string_view query) {
    std::vector<std::string> tokens;
    std::size_t start = 0;
    while (start <= query.size()) {
        const std::size_t end = std::min(query.find_first_of(kSeparators, start), query.size());
        const std::string_view piece = common::trim_white_space(query.substr(start, end - start));
        start = end + 1;
        // The daemon's search finds every word typed, one letter long or spelt as an operator
        // ("and", "or") alike: each is a word the moment was found by.
        if (!piece.empty()) tokens.emplace_back(piece);
    }
    return tokens;
}

std::vector<HighlightBox> matching(const std::vector<recall_client::OcrRegion>& regions, std::string_view query,
                                   const Lightness* still) {
    // Each search word split as the line's words are: "report.pdf" is the words report and pdf,
    // found one after the other, as the search found them.
    std::vector<std::vector<icu::UnicodeString>> searched;
    for (const std::string& token : queryTokens(query)) {
        std::vector<icu::UnicodeString> words;
        for (const Word& word : lineOf(token).words) {
            icu::UnicodeString joined;
            for (const Letter& letter : word.letters) joined += letter.folded;
            // A lone combining mark folds to nothing, and nothing would be found in every line.
            if (!joined.isEmpty()) words.push_back(std::move(joined));
        }
        if (!words.empty()) searched.push_back(std::move(words));
    }
    std::vector<HighlightBox> matched;
    if (searched.empty()) return matched;
    for (const auto& read : regions) {
        const Line line = lineOf(read.text);
        if (line.cells <= 0) continue;
        // The line's box in 64 bits, where the parts of it are worked out.
        const HighlightBox region{{}, read.x, read.y, read.width, read.height};
        // Read from the still once, for a line that holds a match.
        std::optional<std::optional<std::vector<std::pair<double, double>>>> inked;
        // Where a token's ink puts a cell of the line, or the line's box shared out by cells.
        const auto at = [&](std::size_t token, double cell) {
            if (!*inked) return region.x + region.width * cell / line.cells;
            const auto [inkFrom, inkTo] = (**inked)[token];
            return inkFrom + (inkTo - inkFrom) / line.tokens[token].cells * (cell - line.tokens[token].cell);
        };
        std::vector<std::pair<const Letter*, const Letter*>> found;
        for (std::size_t w = 0; w < line.words.size(); ++w) {
            for (const auto& words : searched) {
                const Letter* head = nullptr;
                const Letter* tail = nullptr;
                if (words.size() == 1) {
                    const auto span = find(line.words[w], words.front());
                    if (!span) continue;
                    head = &line.words[w].letters[span->first];
                    tail = &line.words[w].letters[span->second - 1];
                } else {
                    if (w + words.size() > line.words.size()) continue;
                    bool all = true;
                    for (std::size_t k = 0; all && k < words.size(); ++k) {
                        const Word& word = line.words[w + k];
                        all = find(word, words[k]) == std::pair<std::size_t, std::size_t>{0, word.letters.size()};
                    }
                    if (!all) continue;
                    head = &line.words[w].letters.front();
                    tail = &line.words[w + words.size() - 1].letters.back();
                }
                if (std::ranges::find(found, std::pair{head, tail}) != found.end()) continue;
                found.emplace_back(head, tail);
                if (!inked) inked = still ? inkedTokens(region, line.tokens, *still) : std::nullopt;
                const double from = at(head->token, head->cell);
                const double to = at(tail->token, tail->cell + tail->width);
                std::string text;
                line.source.tempSubStringBetween(head->begin, tail->end).toUTF8String(text);
                matched.push_back({std::move(text), from, region.y, to - from, region.height});
            }
        }
    }
    return matched;
}

ViewRect contentRect(ViewSize pixelSize, ViewSize viewSize) {
    if (pixelSize.width <= 0 || pixelSize.height <= 0 || viewSize.width <= 0 || viewSize.height <= 0) return {};
    const double scale = std::min(viewSize.width / pixelSize.width, viewSize.height / pixelSize.height);
    const double width = pixelSize.width * scale;
    const double height = pixelSize.height * scale;
    return {(viewSize.width - width) / 2, (viewSize.height - height) / 2, width, height};
}

ViewRect rect(const HighlightBox& region, const ViewRect& content) {
    if (content.width <= 0 || content.height <= 0) return {};
    return {content.x + region.x * content.width, content.y + content.height * (1 - region.y - region.height),
            region.width * content.width, region.height * content.height};
}

}  // namespace vantorel::recall::OcrHighlight
