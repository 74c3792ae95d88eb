#include "uri_scheme.hpp"

namespace vantorel::browser_privacy {
namespace {

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_hex_digit(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_unreserved(char c) {
    return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool is_sub_delim(char c) {
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Every character is unreserved, a sub-delimiter, one of `extra`, or part of a "%" HEX HEX escape.
bool consists_of(std::string_view text, std::string_view extra) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size()) return false;
            if (!is_hex_digit(text[i + 1]) || !is_hex_digit(text[i + 2])) return false;
            i += 2;
            continue;
        }
        if (!is_unreserved(c) && !is_sub_delim(c) && extra.find(c) == std::string_view::npos) return false;
    }
    return true;
}

constexpr std::string_view kPathExtra = ":@/";
constexpr std::string_view kQueryExtra = ":@/?";

bool is_valid_host(std::string_view host) {
    if (!host.starts_with('[')) return consists_of(host, "");
    if (!host.ends_with(']') || host.size() < 3) return false;
    for (char c : host.substr(1, host.size() - 2)) {
        if (!is_unreserved(c) && !is_sub_delim(c) && c != ':') return false;
    }
    return true;
}

bool is_valid_authority(std::string_view authority) {
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        if (!consists_of(authority.substr(0, at), ":")) return false;
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    const auto closing = authority.rfind(']');
    const auto colon = authority.rfind(':');
    if (colon != std::string_view::npos && (closing == std::string_view::npos || colon > closing)) {
        host = authority.substr(0, colon);
        for (char c : authority.substr(colon + 1)) {
            if (!is_digit(c)) return false;
        }
    }
    return is_valid_host(host);
}

bool is_valid_hier_part_query_fragment(std::string_view rest) {
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        if (!consists_of(rest.substr(hash + 1), kQueryExtra)) return false;
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        if (!consists_of(rest.substr(question + 1), kQueryExtra)) return false;
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        if (!is_valid_authority(rest.substr(0, slash))) return false;
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    return consists_of(rest, kPathExtra);
}

}  // namespace

std::optional<std::string_view> uri_scheme(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0])) return std::nullopt;
    const std::string_view scheme = text.substr(0, colon);
    for (char c : scheme) {
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    if (!is_valid_hier_part_query_fragment(text.substr(colon + 1))) return std::nullopt;
    return scheme;
}

}  // namespace vantorel::browser_privacy
