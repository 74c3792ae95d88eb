#include "vantorel/browser_privacy/browser_privacy_detector.hpp"

#include <algorithm>
#include <array>

#include "private_browsing_markers.hpp"
#include "text_folding.hpp"
#include "uri_scheme.hpp"
#include "vantorel/common/ascii_case.hpp"
#include "vantorel/common/utf8.hpp"

namespace vantorel::browser_privacy {
namespace {

constexpr std::array<std::string_view, 3> kMenuRoles{"AXMenu", "AXMenuBar", "AXMenuItem"};
constexpr std::array<std::string_view, 3> kAddressFieldRoles{"AXTextField", "AXSearchField", "AXComboBox"};
constexpr std::array<std::string_view, 4> kStableIdentifierWords{"incognito", "inprivate", "privatebrowsing",
                                                                 "privatemode"};

bool is_one_of(std::string_view value, std::span<const std::string_view> list) {
    return std::ranges::find(list, value) != list.end();
}

bool contains_marker(std::string_view normalized) {
    return std::ranges::any_of(private_browsing_markers(),
                               [&](const std::string& marker) { return normalized.find(marker) != std::string::npos; });
}

bool ends_with_marker(std::string_view normalized) {
    return std::ranges::any_of(private_browsing_markers(),
                               [&](const std::string& marker) { return normalized.ends_with(marker); });
}

bool names_private_mode(std::string_view label) {
    const std::string normalized = normalized_for_comparison(label);
    return normalized == "private" || contains_marker(normalized);
}

// incognito-badge, Private_Browsing_Indicator, InPrivateButton: the words survive once
// separators and digits are dropped.
bool is_stable_private_identifier(std::string_view identifier) {
    const std::string letters = letters_only(normalized_for_comparison(identifier));
    return std::ranges::any_of(kStableIdentifierWords,
                               [&](std::string_view word) { return letters.find(word) != std::string::npos; });
}

// file:// locations and absolute paths, but not network-path references ("//host/...").
bool is_local_location(std::string_view text) {
    return text.starts_with("file://") || (text.starts_with('/') && !text.starts_with("//"));
}

using common::equals_ignoring_ascii_case;
using common::starts_with_ignoring_ascii_case;

std::optional<std::string> copied(std::optional<std::string_view> value) {
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

}  // namespace

std::string_view raw_value(BrowserPrivacyEvidence evidence) noexcept {
    switch (evidence) {
        case BrowserPrivacyEvidence::NotBrowser:
            return "not_browser";
        case BrowserPrivacyEvidence::BrowserAutomation:
            return "browser_automation";
        case BrowserPrivacyEvidence::FirefoxWindowTitle:
            return "firefox_window_title";
        case BrowserPrivacyEvidence::AccessibilityIdentifier:
            return "accessibility_identifier";
        case BrowserPrivacyEvidence::AccessibilityLabel:
            return "accessibility_label";
    }
    return "not_browser";
}

BrowserPrivacyDetector::BrowserPrivacyDetector(std::optional<std::string_view> bundle_identifier)
    : browser_(BrowserKind::for_bundle_identifier(bundle_identifier)) {}

void BrowserPrivacyDetector::observe(std::optional<std::string_view> role, std::optional<std::string_view> title,
                                     std::optional<std::string_view> node_description,
                                     std::optional<std::string_view> identifier, ElementPlace place) {
    if (!browser_ || place != ElementPlace::BrowserChrome) return;
    if (role && is_one_of(*role, kMenuRoles)) return;
    if (accessibility_evidence_) return;
    if (identifier && is_stable_private_identifier(*identifier)) {
        accessibility_evidence_ = BrowserPrivacyEvidence::AccessibilityIdentifier;
        return;
    }
    for (const auto& label : {title, node_description}) {
        if (label && names_private_mode(*label)) {
            accessibility_evidence_ = BrowserPrivacyEvidence::AccessibilityLabel;
            return;
        }
    }
}

BrowserPrivacyState BrowserPrivacyDetector::resolve(BrowserPrivacyState automation_state,
                                                    std::optional<std::string_view> window_title) const {
    if (!browser_) return BrowserPrivacyState::regular(BrowserPrivacyEvidence::NotBrowser);
    if (automation_state.is_private_browsing()) return automation_state;
    if (browser_->family() == BrowserKind::Family::Firefox && window_title &&
        ends_with_marker(normalized_for_comparison(*window_title))) {
        return BrowserPrivacyState::private_browsing(BrowserPrivacyEvidence::FirefoxWindowTitle);
    }
    if (accessibility_evidence_) return BrowserPrivacyState::private_browsing(*accessibility_evidence_);
    if (automation_state.kind() == BrowserPrivacyState::Kind::Regular) return automation_state;
    return BrowserPrivacyState::unknown();
}

std::optional<std::string> BrowserPrivacyDetector::redacted_url(std::optional<std::string_view> value,
                                                                PrivateBrowsing private_browsing) {
    if (private_browsing == PrivateBrowsing::On && value && !is_local_location(*value)) return std::nullopt;
    return copied(value);
}

std::optional<std::string> BrowserPrivacyDetector::redacted_browser_chrome_value(std::optional<std::string_view> value,
                                                                                 std::optional<std::string_view> role,
                                                                                 ElementPlace place,
                                                                                 PrivateBrowsing private_browsing) {
    if (private_browsing == PrivateBrowsing::On && place != ElementPlace::WebContent && role &&
        is_one_of(*role, kAddressFieldRoles) && value && looks_like_web_location(*value)) {
        return std::nullopt;
    }
    return copied(value);
}

bool BrowserPrivacyDetector::looks_like_web_location(std::string_view text) {
    const std::string_view trimmed = common::trim_white_space(text);
    if (trimmed.empty() || is_local_location(trimmed)) return false;
    for (std::string_view prefix : {"http://", "https://", "www."}) {
        if (starts_with_ignoring_ascii_case(trimmed, prefix)) return true;
    }
    if (const auto scheme = uri_scheme(trimmed); scheme && !equals_ignoring_ascii_case(*scheme, "file")) return true;
    if (contains_white_space(trimmed)) return false;
    if (trimmed.starts_with('/')) return false;
    return trimmed.find('.') != std::string_view::npos;
}

}  // namespace vantorel::browser_privacy
