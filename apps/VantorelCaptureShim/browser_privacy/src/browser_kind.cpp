#include "vantorel/browser_privacy/browser_kind.hpp"

#include <array>
#include <initializer_list>

#include "vantorel/common/ascii_case.hpp"

namespace vantorel::browser_privacy {
namespace {

struct FamilyIdentifiers {
    BrowserKind::Family family;
    std::initializer_list<std::string_view> macos_prefixes;
    // Desktop ids, flatpak ids and WM_CLASS class names (lower-cased) of the same programs on Linux,
    // where the macOS prefixes do not already cover them.
    std::initializer_list<std::string_view> linux_identifiers;
};

// Tried in this order, and within a family the macOS prefixes before the Linux ids.
const std::array<FamilyIdentifiers, 5>& family_table() {
    static const std::array<FamilyIdentifiers, 5> table{{
        {BrowserKind::Family::Chromium,
         {"com.brave.browser", "com.google.chrome", "com.microsoft.edgemac", "com.operasoftware.opera",
          "com.vivaldi.vivaldi", "org.chromium.chromium"},
         {"google-chrome", "google-chrome-beta", "google-chrome-unstable", "com.google.chromedev", "chromium",
          "chromium-browser", "microsoft-edge", "microsoft-edge-beta", "microsoft-edge-dev", "com.microsoft.edge",
          "brave-browser", "brave-browser-beta", "brave-browser-nightly", "opera", "opera-beta", "opera-developer",
          "com.opera.opera", "vivaldi-stable", "vivaldi-snapshot"}},
        {BrowserKind::Family::Arc, {"company.thebrowser.browser"}, {}},
        {BrowserKind::Family::Firefox,
         {"org.mozilla.firefox", "org.mozilla.firefoxdeveloperedition", "org.mozilla.nightly"},
         {"firefox", "firefox-esr", "firefox-beta", "firefox-devedition", "firefox-developer-edition", "firefox-aurora",
          "firefox-nightly"}},
        {BrowserKind::Family::Safari, {"com.apple.safari"}, {}},
        {BrowserKind::Family::Other, {"com.duckduckgo.macos.browser", "company.thebrowser.dia"}, {}},
    }};
    return table;
}

// The identifier equals a prefix, or continues it after a full stop (com.google.chrome.canary).
bool matches(std::string_view lowered, std::initializer_list<std::string_view> prefixes) {
    for (std::string_view prefix : prefixes) {
        if (lowered == prefix) return true;
        if (lowered.size() > prefix.size() && lowered.starts_with(prefix) && lowered[prefix.size()] == '.') return true;
    }
    return false;
}

bool is_ascii_letter_or_digit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

bool BrowserKind::is_safe_bundle_identifier(std::string_view bundle_identifier) noexcept {
    for (char c : bundle_identifier) {
        if (!is_ascii_letter_or_digit(c) && c != '-' && c != '.') return false;
    }
    return true;
}

std::optional<BrowserKind> BrowserKind::for_bundle_identifier(std::optional<std::string_view> bundle_identifier) {
    if (!bundle_identifier || bundle_identifier->empty()) return std::nullopt;
    if (!is_safe_bundle_identifier(*bundle_identifier)) return std::nullopt;
    // Safe identifiers are pure ASCII, so ASCII lower-casing is the full lower-casing here.
    const std::string lowered = common::ascii_lowercase(*bundle_identifier);
    for (const FamilyIdentifiers& entry : family_table()) {
        if (!matches(lowered, entry.macos_prefixes) && !matches(lowered, entry.linux_identifiers)) continue;
        const bool scripted = entry.family == Family::Chromium || entry.family == Family::Arc;
        return BrowserKind(entry.family, scripted ? std::optional<std::string>(*bundle_identifier) : std::nullopt);
    }
    return std::nullopt;
}

}  // namespace vantorel::browser_privacy
