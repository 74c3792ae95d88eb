#include "text_folding.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace vantorel::browser_privacy {
namespace {

// The normalizers are part of ICU's built-in data; should they still be missing, texts are
// compared without that step rather than not at all.
using NormalizerGetter = const icu::Normalizer2* (*)(UErrorCode&);

const icu::Normalizer2* loaded(NormalizerGetter getter) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = getter(status);
    return U_SUCCESS(status) ? instance : nullptr;
}

const icu::Normalizer2* nfd() {
    static const icu::Normalizer2* instance = loaded(&icu::Normalizer2::getNFDInstance);
    return instance;
}
const icu::Normalizer2* nfc() {
    static const icu::Normalizer2* instance = loaded(&icu::Normalizer2::getNFCInstance);
    return instance;
}
const icu::Normalizer2* nfkd() {
    static const icu::Normalizer2* instance = loaded(&icu::Normalizer2::getNFKDInstance);
    return instance;
}

// Builds a text by letting `append` put zero or more characters in place of each one.
template <typename Append>
icu::UnicodeString per_code_point(const icu::UnicodeString& text, Append append) {
    icu::UnicodeString result;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        append(result, c);
    }
    return result;
}

// Full-width Latin and half-width kana (and their other <wide>/<narrow> kin) become their
// ordinary forms; no other compatibility mapping is applied.
icu::UnicodeString width_folded(const icu::UnicodeString& text) {
    return per_code_point(text, [](icu::UnicodeString& out, UChar32 c) {
        const auto type = static_cast<UDecompositionType>(u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE));
        icu::UnicodeString decomposition;
        if ((type == U_DT_WIDE || type == U_DT_NARROW) && nfkd() != nullptr &&
            nfkd()->getDecomposition(c, decomposition)) {
            out.append(decomposition);
        } else {
            out.append(c);
        }
    });
}

icu::UnicodeString without_nonspacing_marks(const icu::UnicodeString& text) {
    return per_code_point(text, [](icu::UnicodeString& out, UChar32 c) {
        if (u_charType(c) != U_NON_SPACING_MARK) out.append(c);
    });
}

icu::UnicodeString from_utf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

icu::UnicodeString normalized(const icu::Normalizer2* form, const icu::UnicodeString& text) {
    if (form == nullptr) return text;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString result = form->normalize(text, status);
    return U_SUCCESS(status) ? result : text;
}

std::string to_utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::string normalized_for_comparison(std::string_view text) {
    icu::UnicodeString folded = width_folded(from_utf8(text));
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    folded = without_nonspacing_marks(normalized(nfd(), folded));
    folded.toLower(icu::Locale::getRoot());
    return to_utf8(normalized(nfc(), folded));
}

std::string letters_only(std::string_view text) {
    return to_utf8(per_code_point(from_utf8(text), [](icu::UnicodeString& out, UChar32 c) {
        if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) out.append(c);
    }));
}

bool contains_white_space(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && u_isUWhiteSpace(c)) return true;
    }
    return false;
}

}  // namespace vantorel::browser_privacy
