#include "vantorel/browser_privacy/browser_chrome_privacy.hpp"

#include <cstdint>
#include <ranges>
#include <unordered_set>
#include <vector>

#include "vantorel/browser_privacy/browser_privacy_detector.hpp"

namespace vantorel::browser_privacy {
namespace {

constexpr std::int64_t kMaximumChromeElements = 20000;
std::optional<std::string_view> view(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// Depth first, an element before its children, children in the order the tree lists them.
void observe_chrome(const accessibility::Element& window, BrowserPrivacyDetector& detector) {
    std::int64_t node_count = 0;
    std::unordered_set<std::uint64_t> visited;
    // Children are pushed in reverse so that the first child is taken next.
    std::vector<const accessibility::Element*> pending{&window};
    // Keeps the children alive while they wait on the stack.
    std::vector<accessibility::ElementList> held;
    while (!pending.empty()) {
        const accessibility::Element& element = *pending.back();
        pending.pop_back();
        if (node_count >= kMaximumChromeElements) return;
        if (!visited.insert(element.identity_hash()).second) continue;
        ++node_count;

        const auto role = accessibility::read_string(element, accessibility::attribute::role);
        if (accessibility::role::is_document_like(role)) continue;
        const auto title = accessibility::read_string(element, accessibility::attribute::title);
        const auto description = accessibility::read_string(element, accessibility::attribute::description);
        const auto identifier = accessibility::read_string(element, accessibility::attribute::identifier);
        detector.observe(view(role), view(title), view(description), view(identifier), ElementPlace::browser_chrome);

        auto children = accessibility::read_children(element);
        if (!children || children->empty()) continue;
        for (const auto& child : *children | std::views::reverse) {
            if (child) pending.push_back(child.get());
        }
        held.push_back(std::move(*children));
    }
}

}  // namespace

BrowserPrivacyState browser_chrome_privacy_state(const accessibility::Element& browser_window,
                                                 std::optional<std::string_view> bundle_identifier,
                                                 BrowserPrivacyState automation_state,
                                                 std::optional<std::string_view> window_title) {
    BrowserPrivacyDetector detector(bundle_identifier);
    if (detector.is_known_browser()) observe_chrome(browser_window, detector);
    return detector.resolve(automation_state, window_title);
}

}  // namespace vantorel::browser_privacy
