// The browser family of an application identifier. macOS bundle identifiers are matched by the
// prefixes the browsers use there; on Linux the desktop ids, flatpak ids and window classes of
// the same programs map onto the same families. An identifier that is not made only of ASCII
// letters, digits, hyphens and full stops is never a browser, so a browser's identifier can be
// placed in a script literal unchanged.
// Threading: a plain value; the functions are safe to call from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vantorel::browser_privacy {

class BrowserKind {
public:
    enum class Family { Chromium, Arc, Firefox, Safari, Other };

    // None for an absent, empty or unsafe identifier and for one of no known browser.
    [[nodiscard]] static std::optional<BrowserKind> for_bundle_identifier(
        std::optional<std::string_view> bundle_identifier);
    [[nodiscard]] static bool is_safe_bundle_identifier(std::string_view bundle_identifier) noexcept;

    [[nodiscard]] Family family() const noexcept { return family_; }
    // The identifier exactly as it was given, kept for the two scripted families (chromium, arc).
    [[nodiscard]] const std::optional<std::string>& bundle_identifier() const noexcept { return bundle_identifier_; }

    friend bool operator==(const BrowserKind&, const BrowserKind&) = default;

private:
    BrowserKind(Family family, std::optional<std::string> bundle_identifier)
        : family_(family), bundle_identifier_(std::move(bundle_identifier)) {}

    Family family_;
    std::optional<std::string> bundle_identifier_;
};

}  // namespace vantorel::browser_privacy
