#include "vantorel/common/utf8.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <memory>

namespace vantorel::common {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Well-formed sequences after the Unicode table of UTF-8 byte sequences: the first
// continuation byte's range depends on the lead byte, later ones are always 80..BF.
Utf8Step next_step(std::string_view text, std::size_t at) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    std::size_t continuation_count = 0;
    unsigned char first_low = 0x80;
    unsigned char first_high = 0xBF;
    char32_t scalar = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation_count = 1;
        scalar = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuation_count = 2;
        scalar = lead & 0x0F;
        if (lead == 0xE0) {
            first_low = 0xA0;
        } else if (lead == 0xED) {
            first_high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuation_count = 3;
        scalar = lead & 0x07;
        if (lead == 0xF0) {
            first_low = 0x90;
        } else if (lead == 0xF4) {
            first_high = 0x8F;
        }
    } else {
        return {0, 1, false};
    }
    std::size_t length = 1;
    for (std::size_t k = 0; k < continuation_count; ++k) {
        const std::size_t i = at + length;
        const unsigned char low = k == 0 ? first_low : 0x80;
        const unsigned char high = k == 0 ? first_high : 0xBF;
        if (i >= text.size() || byte(i) < low || byte(i) > high) {
            return {0, length, false};
        }
        scalar = (scalar << 6) | (byte(i) & 0x3F);
        ++length;
    }
    return {scalar, length, true};
}

// Byte length of the prefix holding at most max_steps steps, and the number of steps taken.
struct Prefix {
    std::size_t bytes;
    std::size_t steps;
};

Prefix scan_steps(std::string_view text, std::size_t max_steps) noexcept {
    Prefix prefix{0, 0};
    while (prefix.bytes < text.size() && prefix.steps < max_steps) {
        prefix.bytes += next_step(text, prefix.bytes).length;
        ++prefix.steps;
    }
    return prefix;
}

std::string_view as_chars(std::span<const std::uint8_t> bytes) noexcept {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The character break iterator is costly to make, so each thread keeps one.
icu::BreakIterator* grapheme_iterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return iterator.get();
}

Prefix scan_graphemes(std::string_view text, std::size_t max_graphemes) {
    icu::BreakIterator* iterator = grapheme_iterator();
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = iterator == nullptr
                       ? nullptr
                       : utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    if (utext == nullptr || U_FAILURE(status)) {
        // Without ICU's break rules, scalar values are the closest boundaries that never
        // split a character's encoding.
        utext_close(utext);
        return scan_steps(text, max_graphemes);
    }
    iterator->setText(utext, status);
    Prefix prefix{0, 0};
    if (U_SUCCESS(status)) {
        iterator->first();
        while (prefix.steps < max_graphemes) {
            const std::int32_t boundary = iterator->next();
            if (boundary == icu::BreakIterator::DONE) {
                break;
            }
            prefix.bytes = static_cast<std::size_t>(boundary);
            ++prefix.steps;
        }
    }
    // The iterator keeps referring to the text it was given; point it at lasting text before
    // the caller's bytes go away.
    static const icu::UnicodeString no_text;
    iterator->setText(no_text);
    utext_close(utext);
    return U_SUCCESS(status) ? prefix : scan_steps(text, max_graphemes);
}

bool is_white_space(const Utf8Step& step) noexcept {
    // The ASCII white space (tab to carriage return, and space) without asking ICU: most text
    // trimmed here is ASCII, and streamed lines are trimmed one after another.
    if (step.scalar < 0x80) return step.valid && (step.scalar == ' ' || (step.scalar >= '\t' && step.scalar <= '\r'));
    return step.valid && u_hasBinaryProperty(static_cast<UChar32>(step.scalar), UCHAR_WHITE_SPACE);
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept {
    for (std::size_t at = 0; at < bytes.size();) {
        const Utf8Step step = next_step(bytes, at);
        if (!step.valid) {
            return false;
        }
        at += step.length;
    }
    return true;
}

bool is_valid_utf8(std::span<const std::uint8_t> bytes) noexcept {
    return is_valid_utf8(as_chars(bytes));
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    // Valid bytes are copied a run at a time.
    std::size_t run = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const Utf8Step step = next_step(bytes, at);
        if (!step.valid) {
            text.append(bytes.substr(run, at - run));
            text.append(replacement_character);
            run = at + step.length;
        }
        at += step.length;
    }
    text.append(bytes.substr(run));
    return text;
}

std::string decode_utf8_lossy(std::span<const std::uint8_t> bytes) {
    return decode_utf8_lossy(as_chars(bytes));
}

Utf8Step next_utf8_step(std::string_view text, std::size_t at) noexcept {
    return next_step(text, at);
}

std::size_t count_scalars(std::string_view text) noexcept {
    return scan_steps(text, text.size()).steps;
}

std::string_view truncate_scalars(std::string_view text, std::size_t max_scalars) noexcept {
    return text.substr(0, scan_steps(text, max_scalars).bytes);
}

std::size_t count_graphemes(std::string_view text) {
    return scan_graphemes(text, text.size()).steps;
}

std::string_view truncate_graphemes(std::string_view text, std::size_t max_graphemes) {
    return text.substr(0, scan_graphemes(text, max_graphemes).bytes);
}

std::string_view trim_white_space(std::string_view text) noexcept {
    std::size_t start = 0;
    while (start < text.size()) {
        const Utf8Step step = next_step(text, start);
        if (!is_white_space(step)) break;
        start += step.length;
    }
    if (start == text.size()) return text.substr(0, 0);
    // An ASCII byte is a scalar of its own wherever it stands, so trailing ASCII is trimmed from
    // the back; only a text that ends in another byte is walked from its first content on.
    std::size_t end = text.size();
    while (static_cast<unsigned char>(text[end - 1]) < 0x80) {
        if (!is_white_space(next_step(text, end - 1))) return text.substr(start, end - start);
        --end;
    }
    std::size_t content_end = start;
    for (std::size_t at = start; at < end;) {
        const Utf8Step step = next_step(text, at);
        if (!is_white_space(step)) content_end = at + step.length;
        at += step.length;
    }
    return text.substr(start, content_end - start);
}

}  // namespace vantorel::common
