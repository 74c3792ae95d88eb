// The outcome of one private-window decision and the evidence behind it. The evidence's raw
// texts are the ones the capture log writes ("skipping private browser capture evidence=...").
// Threading: plain values, safe to copy between threads.
#pragma once

#include <optional>
#include <string_view>

namespace vantorel::browser_privacy {

enum class BrowserPrivacyEvidence {
    NotBrowser,
    BrowserAutomation,
    FirefoxWindowTitle,
    AccessibilityIdentifier,
    AccessibilityLabel,
};

// "not_browser", "browser_automation", "firefox_window_title", "accessibility_identifier",
// "accessibility_label".
[[nodiscard]] std::string_view raw_value(BrowserPrivacyEvidence evidence) noexcept;

class BrowserPrivacyState {
public:
    enum class Kind { PrivateBrowsing, Regular, Unknown };

    [[nodiscard]] static constexpr BrowserPrivacyState private_browsing(BrowserPrivacyEvidence evidence) noexcept {
        return BrowserPrivacyState(Kind::PrivateBrowsing, evidence);
    }
    [[nodiscard]] static constexpr BrowserPrivacyState regular(BrowserPrivacyEvidence evidence) noexcept {
        return BrowserPrivacyState(Kind::Regular, evidence);
    }
    [[nodiscard]] static constexpr BrowserPrivacyState unknown() noexcept {
        return BrowserPrivacyState(Kind::Unknown, std::nullopt);
    }

    [[nodiscard]] constexpr Kind kind() const noexcept { return kind_; }
    [[nodiscard]] constexpr bool is_private_browsing() const noexcept { return kind_ == Kind::PrivateBrowsing; }
    // Present for private_browsing and regular, absent for unknown.
    [[nodiscard]] constexpr std::optional<BrowserPrivacyEvidence> evidence() const noexcept { return evidence_; }

    friend constexpr bool operator==(const BrowserPrivacyState&, const BrowserPrivacyState&) = default;

private:
    constexpr BrowserPrivacyState(Kind kind, std::optional<BrowserPrivacyEvidence> evidence) noexcept
        : kind_(kind), evidence_(evidence) {}

    Kind kind_;
    std::optional<BrowserPrivacyEvidence> evidence_;
};

}  // namespace vantorel::browser_privacy
