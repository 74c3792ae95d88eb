#include "vantorel/store/search/place_text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>
#include <vector>

#include "search/unicode_scan.hpp"
#include "vantorel/common/utf8.hpp"

namespace vantorel::store {

namespace {

constexpr std::array<std::string_view, 8> kChromePrefixes = {
    "blob:", "native-resource:", "chrome://", "chrome-extension://", "devtools://", "about:blank", "data:", "app://"};

bool is_ascii_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    for (std::size_t at = 0;;) {
        const std::size_t found = text.find(from, at);
        out.append(text.substr(at, found - at));
        if (found == std::string_view::npos) return out;
        out.append(to);
        at = found + from.size();
    }
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        const std::size_t found = text.find(separator, at);
        parts.push_back(text.substr(at, found - at));
        if (found == std::string_view::npos) return parts;
        at = found + 1;
    }
}

std::string file_place(std::string_view address) {
    const std::string decoded = replace_all(address, "%20", " ");
    const auto segments = split(decoded, '/');
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        if (!it->empty()) return std::string(*it);
    }
    return decoded;
}

std::string web_place(std::string_view address) {
    if (const std::size_t scheme = address.find("://"); scheme != std::string_view::npos) {
        address.remove_prefix(scheme + 3);
    }
    const std::size_t query_at = address.find('?');
    std::string_view path = address.substr(0, query_at);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::string out;
    bool first = true;
    for (const std::string_view segment : split(path, '/')) {
        if (!first) out.push_back('/');
        first = false;
        out.append(is_opaque_id(segment) ? std::string_view("…") : segment);
    }
    if (query_at != std::string_view::npos) out += "?" + clip(address.substr(query_at + 1), 40);
    return clip(out, 90);
}

}  // namespace

bool is_opaque_id(std::string_view text) {
    text = text.substr(0, text.find_first_of("?#"));
    while (!text.empty() && text.front() == '/') text.remove_prefix(1);
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    std::string kept;
    for (const char c : text) {
        if (c != '-') kept.push_back(c);
    }
    if (kept.size() <= 15) return false;
    std::size_t hex = 0;
    for (const char c : kept) hex += is_ascii_hex(c) ? 1 : 0;
    return 10 * hex >= 9 * kept.size();
}

bool is_chrome_noise(std::string_view text) {
    text = common::trim_white_space(text);
    if (text.empty()) return true;
    if (text.size() < 5) return false;
    for (const std::string_view prefix : kChromePrefixes) {
        if (text.starts_with(prefix)) return true;
    }
    return false;
}

std::string shorten_place(std::string_view text) {
    const std::string_view t = common::trim_white_space(text);
    if (t.size() > 6 && t.starts_with("file://")) return file_place(t.substr(7));
    if ((t.size() > 6 && t.starts_with("http://")) || (t.size() >= 8 && t.starts_with("https://"))) {
        return web_place(t);
    }
    return clip(t, 80);
}

std::string fold_for_match(std::string_view text) {
    const icu::UnicodeString normalised = detail::compatibility_form(text);
    icu::UnicodeString folded;
    for (std::int32_t i = 0; i < normalised.length(); i = normalised.moveIndex32(i, 1)) {
        const UChar32 c = normalised.char32At(i);
        if (detail::is_white_space(static_cast<char32_t>(c))) continue;
        // Each character on its own: the full mapping without context.
        folded.append(icu::UnicodeString(c).toLower(icu::Locale::getRoot()));
    }
    std::string out;
    folded.toUTF8String(out);
    return out;
}

std::string clip(std::string_view text, std::size_t max_chars) {
    if (common::count_scalars(text) <= max_chars) return std::string(text);
    std::string out(common::truncate_scalars(text, max_chars == 0 ? 0 : max_chars - 1));
    out += "…";
    return out;
}

}  // namespace vantorel::store
