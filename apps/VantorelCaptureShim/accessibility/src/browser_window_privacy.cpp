#include "vantorel/shim_accessibility/browser_window_privacy.hpp"

#include <string_view>

namespace vantorel::shim_accessibility {
namespace {

namespace ax = accessibility;
namespace bp = browser_privacy;

// A background window is walked far less deeply than the front one: Chromium shows its mode in
// the window's own name and its badge a few levels down the toolbar, and this walk must leave
// the accessibility bus free for the next still's snapshot.
constexpr std::int64_t maximum_chrome_elements = 2000;
constexpr std::int32_t maximum_chrome_depth = 12;

struct TopLevelWindow {
    ax::ElementRef element;
    bool frame_matches = false;
    bool title_matches = false;
};

bool frame_equals(const ax::Element& element, const screen::Rect& bounds) {
    const auto position = element.attribute(ax::attribute::position);
    const auto size = element.attribute(ax::attribute::size);
    const auto* point = position ? std::get_if<ax::Point>(&*position) : nullptr;
    const auto* extent = size ? std::get_if<ax::Size>(&*size) : nullptr;
    return point && extent && point->x == bounds.x && point->y == bounds.y && extent->width == bounds.width &&
           extent->height == bounds.height;
}

bool title_matches(const std::optional<std::string>& name, const std::optional<std::string>& listed) {
    return name && listed && !listed->empty() && name->starts_with(*listed);
}

std::vector<TopLevelWindow> top_level_windows(const ax::Element& application, const BrowserWindow& window) {
    std::vector<TopLevelWindow> windows;
    const auto children = ax::read_children(application);
    if (!children) return windows;
    for (const ax::ElementRef& child : *children) {
        if (!child || ax::read_string(*child, ax::attribute::role) != ax::role::window) continue;
        windows.push_back({child, frame_equals(*child, window.client_bounds),
                           title_matches(ax::read_string(*child, ax::attribute::title), window.key.title)});
    }
    return windows;
}

std::vector<ax::ElementRef> matching(const std::vector<TopLevelWindow>& windows) {
    std::vector<ax::ElementRef> both;
    std::vector<ax::ElementRef> either;
    for (const TopLevelWindow& window : windows) {
        if (window.frame_matches && window.title_matches) both.push_back(window.element);
        if (window.frame_matches || window.title_matches) either.push_back(window.element);
    }
    return both.empty() ? either : both;
}

}  // namespace

BrowserWindowVerdict decide_browser_window_privacy(accessibility::TreeProvider& trees, const BrowserWindow& window,
                                                   std::chrono::steady_clock::time_point deadline) {
    return BrowserWindowDecision(window.key).resume(trees, window, deadline);
}

BrowserWindowVerdict BrowserWindowDecision::resume(accessibility::TreeProvider& trees, const BrowserWindow& window,
                                                   std::chrono::steady_clock::time_point deadline) {
    if (walks_.empty()) {
        const ax::ElementRef application = trees.application_element(window.key.process_id, window.key.title);
        const std::vector<TopLevelWindow> windows = top_level_windows(*application, window);
        if (windows.empty()) return BrowserWindowVerdict::WithoutTree;
        for (ax::ElementRef& candidate : matching(windows))
            walks_.emplace_back(std::move(candidate), window.bundle_identifier);
        if (walks_.empty()) return BrowserWindowVerdict::Undecided;
    }

    const std::optional<std::string_view> title =
        window.key.title ? std::optional<std::string_view>(*window.key.title) : std::nullopt;
    const bp::ChromeWalkBounds bounds{maximum_chrome_elements, maximum_chrome_depth, deadline};
    bool timed_out = false;
    for (bp::ChromeWalk& walk : walks_) {
        const bp::ChromeWalkOutcome outcome = walk.resume(bp::BrowserPrivacyState::unknown(), title, bounds);
        if (outcome.state.is_private_browsing()) {
            ended_ = true;
            return BrowserWindowVerdict::PrivateWindow;
        }
        timed_out = timed_out || outcome.timed_out;
    }
    ended_ = !timed_out;
    return timed_out ? BrowserWindowVerdict::Undecided : BrowserWindowVerdict::Regular;
}

}  // namespace vantorel::shim_accessibility
