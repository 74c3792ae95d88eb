#include "vantorel/settings/web_address.hpp"

#include <algorithm>

namespace vantorel::settings {
namespace {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) noexcept {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) {
               return p == ((t >= 'A' && t <= 'Z') ? static_cast<char>(t - 'A' + 'a') : t);
           });
}

// White space as a browser's script engine sees it, less the line breaks.
bool isBlank(QChar c) noexcept {
    if (c == u'\n' || c == u'\r' || c == u'\x85') return false;
    return c == u'\ufeff' || c.isSpace();
}

}  // namespace

bool isWebAddress(std::string_view text) noexcept {
    std::string_view rest;
    if (startsWithIgnoringCase(text, "https://"))
        rest = text.substr(8);
    else if (startsWithIgnoringCase(text, "http://"))
        rest = text.substr(7);
    else
        return false;
    const auto hostEnd = rest.find_first_of("/?#");
    const auto host = rest.substr(0, hostEnd);
    if (host.empty() || host.front() == ':' || host.find('@') != std::string_view::npos) return false;
    return std::ranges::none_of(text, [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

QString trimmedAddressDraft(const QString& text) {
    qsizetype first = 0;
    qsizetype end = text.size();
    while (first < end && isBlank(text[first])) ++first;
    while (end > first && isBlank(text[end - 1])) --end;
    return text.sliced(first, end - first);
}

}  // namespace vantorel::settings
