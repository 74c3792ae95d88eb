#include "vantorel/browser_privacy/browser_chrome_privacy.hpp"

#include <ranges>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vantorel/browser_privacy/browser_privacy_detector.hpp"

namespace vantorel::browser_privacy {
namespace {

std::optional<std::string_view> view(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

enum class WalkEnd { finished, timed_out };

// Depth first, an element before its children, children in the order the tree lists them.
WalkEnd observe_chrome(const accessibility::Element& window, BrowserPrivacyDetector& detector,
                       const ChromeWalkBounds& bounds) {
    std::int64_t node_count = 0;
    std::unordered_set<std::uint64_t> visited;
    // Children are pushed in reverse so that the first child is taken next.
    std::vector<std::pair<const accessibility::Element*, std::int32_t>> pending{{&window, 0}};
    // Keeps the children alive while they wait on the stack.
    std::vector<accessibility::ElementList> held;
    while (!pending.empty()) {
        const auto [element, depth] = pending.back();
        pending.pop_back();
        if (node_count >= bounds.maximum_elements || detector.has_chrome_evidence()) return WalkEnd::finished;
        if (bounds.deadline && std::chrono::steady_clock::now() >= *bounds.deadline) return WalkEnd::timed_out;
        if (!visited.insert(element->identity_hash()).second) continue;
        ++node_count;

        const auto role = accessibility::read_string(*element, accessibility::attribute::role);
        if (accessibility::role::is_document_like(role)) continue;
        const auto title = accessibility::read_string(*element, accessibility::attribute::title);
        const auto description = accessibility::read_string(*element, accessibility::attribute::description);
        const auto identifier = accessibility::read_string(*element, accessibility::attribute::identifier);
        detector.observe(view(role), view(title), view(description), view(identifier), ElementPlace::browser_chrome);
        if (depth >= bounds.maximum_depth) continue;

        auto children = accessibility::read_children(*element);
        if (!children || children->empty()) continue;
        for (const auto& child : *children | std::views::reverse) {
            if (child) pending.emplace_back(child.get(), depth + 1);
        }
        held.push_back(std::move(*children));
    }
    return WalkEnd::finished;
}

}  // namespace

ChromeWalkOutcome browser_chrome_privacy(const accessibility::Element& browser_window,
                                         std::optional<std::string_view> bundle_identifier,
                                         BrowserPrivacyState automation_state,
                                         std::optional<std::string_view> window_title, const ChromeWalkBounds& bounds) {
    BrowserPrivacyDetector detector(bundle_identifier);
    const bool timed_out =
        detector.is_known_browser() && observe_chrome(browser_window, detector, bounds) == WalkEnd::timed_out;
    const BrowserPrivacyState state = detector.resolve(automation_state, window_title);
    if (timed_out && !state.is_private_browsing()) return {BrowserPrivacyState::unknown(), true};
    return {state, false};
}

BrowserPrivacyState browser_chrome_privacy_state(const accessibility::Element& browser_window,
                                                 std::optional<std::string_view> bundle_identifier,
                                                 BrowserPrivacyState automation_state,
                                                 std::optional<std::string_view> window_title) {
    return browser_chrome_privacy(browser_window, bundle_identifier, automation_state, window_title, {}).state;
}

}  // namespace vantorel::browser_privacy
