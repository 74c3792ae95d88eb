#include "vantorel/recall/ocr_highlight.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>

#include "vantorel/common/utf8.hpp"

namespace vantorel::recall::OcrHighlight {
namespace {

constexpr std::string_view kSeparators = " \t\n\r\"'()*:^-+";
constexpr std::array<std::string_view, 4> kOperators{"AND", "OR", "NOT", "NEAR"};

bool isAscii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isOperator(std::string_view piece) {
    std::string upper;
    icu::UnicodeString::fromUTF8(icu::StringPiece(piece.data(), int32_t(piece.size()))).toUpper().toUTF8String(upper);
    return std::ranges::find(kOperators, upper) != kOperators.end();
}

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

}  // namespace

std::vector<std::string> queryTokens(std::string_view query) {
    std::vector<std::string> tokens;
    std::size_t start = 0;
    while (start <= query.size()) {
        const std::size_t end = std::min(query.find_first_of(kSeparators, start), query.size());
        const std::string_view piece = common::trim_white_space(query.substr(start, end - start));
        start = end + 1;
        if (piece.empty()) continue;
        if (common::count_graphemes(piece) == 1 && isAscii(piece)) continue;
        if (isOperator(piece)) continue;
        tokens.emplace_back(piece);
    }
    return tokens;
}

std::vector<recall_client::OcrRegion> matching(const std::vector<recall_client::OcrRegion>& regions,
                                               std::string_view query) {
    std::vector<icu::UnicodeString> words;
    for (const std::string& token : queryTokens(query)) {
        // A lone combining mark folds to nothing, and nothing would be found in every line.
        if (auto word = folded(token); !word.isEmpty()) words.push_back(std::move(word));
    }
    std::vector<recall_client::OcrRegion> matched;
    if (words.empty()) return matched;
    for (const auto& region : regions) {
        const icu::UnicodeString text = folded(region.text);
        if (std::ranges::any_of(words, [&](const icu::UnicodeString& word) { return text.indexOf(word) >= 0; })) {
            matched.push_back(region);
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

ViewRect rect(const recall_client::OcrRegion& region, const ViewRect& content) {
    if (content.width <= 0 || content.height <= 0) return {};
    return {content.x + region.x * content.width, content.y + content.height * (1 - region.y - region.height),
            region.width * content.width, region.height * content.height};
}

}  // namespace vantorel::recall::OcrHighlight
