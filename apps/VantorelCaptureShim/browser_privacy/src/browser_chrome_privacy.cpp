#include "vantorel/browser_privacy/browser_chrome_privacy.hpp"
#include "vantorel/common/clock.hpp"

#include <ranges>

namespace vantorel::browser_privacy {
namespace {

std::optional<std::string_view> view(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

}  // namespace

ChromeWalk::ChromeWalk(accessibility::ElementRef browser_window, std::optional<std::string_view> bundle_identifier)
    : detector_(bundle_identifier), finished_(!detector_.is_known_browser()) {
    if (browser_window) pending_.emplace_back(std::move(browser_window), 0);
}

bool ChromeWalk::walk(const ChromeWalkBounds& bounds) {
    bool first = true;
    while (!pending_.empty()) {
        if (node_count_ >= bounds.maximum_elements || detector_.has_chrome_evidence()) return true;
        if (!first && bounds.deadline && common::steady_now() >= *bounds.deadline) return false;
        auto [element, depth] = std::move(pending_.back());
        pending_.pop_back();
        if (!visited_.insert(element->identity_hash()).second) continue;
        first = false;
        ++node_count_;

        const auto role = accessibility::read_string(*element, accessibility::attribute::role);
        if (accessibility::role::is_document_like(role)) continue;
        const auto title = accessibility::read_string(*element, accessibility::attribute::title);
        const auto description = accessibility::read_string(*element, accessibility::attribute::description);
        const auto identifier = accessibility::read_string(*element, accessibility::attribute::identifier);
        detector_.observe(view(role), view(title), view(description), view(identifier), ElementPlace::BrowserChrome);
        if (depth >= bounds.maximum_depth) continue;

        auto children = accessibility::read_children(*element);
        if (!children) continue;
        for (auto& child : *children | std::views::reverse) {
            if (child) pending_.emplace_back(std::move(child), depth + 1);
        }
    }
    return true;
}

ChromeWalkOutcome ChromeWalk::resume(BrowserPrivacyState automation_state, std::optional<std::string_view> window_title,
                                     const ChromeWalkBounds& bounds) {
    finished_ = finished_ || walk(bounds);
    const BrowserPrivacyState state = detector_.resolve(automation_state, window_title);
    if (!finished_ && !state.is_private_browsing()) return {BrowserPrivacyState::unknown(), true};
    return {state, false};
}

ChromeWalkOutcome browser_chrome_privacy(const accessibility::Element& browser_window,
                                         std::optional<std::string_view> bundle_identifier,
                                         BrowserPrivacyState automation_state,
                                         std::optional<std::string_view> window_title, const ChromeWalkBounds& bounds) {
    // The caller's element outlives the walk: it is held without being owned.
    ChromeWalk walk(accessibility::ElementRef(accessibility::ElementRef(), &browser_window), bundle_identifier);
    return walk.resume(automation_state, window_title, bounds);
}

BrowserPrivacyState browser_chrome_privacy_state(const accessibility::Element& browser_window,
                                                 std::optional<std::string_view> bundle_identifier,
                                                 BrowserPrivacyState automation_state,
                                                 std::optional<std::string_view> window_title) {
    return browser_chrome_privacy(browser_window, bundle_identifier, automation_state, window_title, {}).state;
}

}  // namespace vantorel::browser_privacy
