#include "vantorel/browser_privacy/browser_chrome_privacy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "vantorel/accessibility/fixture_tree.hpp"

#include "browser_bundles.hpp"

namespace vantorel::browser_privacy {
namespace {

using accessibility::fixture_element;
using accessibility::FixtureElement;
using State = BrowserPrivacyState;
using Evidence = BrowserPrivacyEvidence;

std::shared_ptr<FixtureElement> chrome_window() {
    auto window = fixture_element("AXWindow", "New Tab - Google Chrome");
    auto toolbar = fixture_element("AXToolbar");
    toolbar->add_child(fixture_element("AXButton", "Back"));
    toolbar->add_child(fixture_element("AXTextField"));
    window->add_child(toolbar);
    return window;
}

TEST(BrowserChromePrivacy, FindsEvidenceInTheChrome) {
    auto window = chrome_window();
    auto badge = fixture_element("AXImage");
    badge->set("AXIdentifier", std::string("incognito-badge"));
    window->add_child(badge);
    EXPECT_EQ(browser_chrome_privacy_state(*window, kChrome, State::regular(Evidence::BrowserAutomation), std::nullopt),
              State::private_browsing(Evidence::AccessibilityIdentifier));
}

TEST(BrowserChromePrivacy, ChromeWithoutMarkerKeepsTheScriptedAnswer) {
    auto window = chrome_window();
    EXPECT_EQ(browser_chrome_privacy_state(*window, kChrome, State::regular(Evidence::BrowserAutomation), "New Tab"),
              State::regular(Evidence::BrowserAutomation));
    EXPECT_EQ(browser_chrome_privacy_state(*window, kChrome, State::unknown(), "New Tab"), State::unknown());
}

TEST(BrowserChromePrivacy, NeverEntersPageContent) {
    auto window = chrome_window();
    for (const char* document_role : {"AXWebArea", "AXBrowser", "AXWebDocument", "AXDocument"}) {
        auto page = fixture_element(document_role, "Incognito");
        auto inside = fixture_element("AXStaticText", "You've gone Incognito");
        page->add_child(inside);
        window->add_child(page);
        EXPECT_EQ(browser_chrome_privacy_state(*window, kChrome, State::unknown(), std::nullopt), State::unknown())
            << document_role;
        EXPECT_FALSE(page->was_read("AXTitle")) << document_role;
        EXPECT_FALSE(inside->was_read("AXRole")) << document_role;
    }
}

TEST(BrowserChromePrivacy, AnElementReachedTwiceIsObservedOnce) {
    auto window = chrome_window();
    auto shared = fixture_element("AXGroup");
    auto first_parent = fixture_element("AXGroup");
    auto second_parent = fixture_element("AXGroup");
    first_parent->add_child(shared);
    second_parent->add_child(shared);
    window->add_child(first_parent);
    window->add_child(second_parent);
    (void)browser_chrome_privacy_state(*window, kChrome, State::unknown(), std::nullopt);
    EXPECT_EQ(std::count(shared->reads().begin(), shared->reads().end(), "AXRole"), 1);
}

TEST(BrowserChromePrivacy, ElementsWithEqualHashesCountAsOne) {
    auto window = chrome_window();
    auto first = std::make_shared<FixtureElement>(77);
    auto second = std::make_shared<FixtureElement>(77);
    second->set("AXIdentifier", std::string("incognito-badge"));
    window->add_child(first);
    window->add_child(second);
    EXPECT_EQ(browser_chrome_privacy_state(*window, kChrome, State::unknown(), std::nullopt), State::unknown());
    EXPECT_FALSE(second->was_read("AXIdentifier"));
}

struct Chain {
    std::shared_ptr<FixtureElement> window;
    std::shared_ptr<FixtureElement> private_button;
};

// `elements` elements in pre-order: a chain 4000 deep (deeper than a recursive walk should
// go), then leaves under its end, and last a button that names private mode.
Chain tree_of(int elements) {
    constexpr int kDepth = 4000;
    Chain chain{fixture_element("AXWindow"), fixture_element("AXButton", "Private window")};
    auto parent = chain.window;
    for (int count = 1; count < kDepth; ++count) {
        auto child = fixture_element("AXGroup");
        parent->add_child(child);
        parent = child;
    }
    for (int count = kDepth; count < elements - 1; ++count) parent->add_child(fixture_element("AXStaticText"));
    parent->add_child(chain.private_button);
    return chain;
}

TEST(BrowserChromePrivacy, VisitsAtMostTwentyThousandElements) {
    const Chain within = tree_of(20000);
    EXPECT_EQ(browser_chrome_privacy_state(*within.window, kChrome, State::unknown(), std::nullopt),
              State::private_browsing(Evidence::AccessibilityLabel));

    const Chain beyond = tree_of(20001);
    EXPECT_EQ(browser_chrome_privacy_state(*beyond.window, kChrome, State::unknown(), std::nullopt), State::unknown());
    EXPECT_TRUE(beyond.private_button->reads().empty());
}

TEST(BrowserChromePrivacy, StopsAtTheFirstEvidence) {
    auto window = chrome_window();
    auto badge = fixture_element("AXImage");
    badge->set("AXIdentifier", std::string("incognito-badge"));
    auto after = fixture_element("AXButton", "Menu");
    window->add_child(badge);
    window->add_child(after);
    EXPECT_EQ(browser_chrome_privacy_state(*window, kChrome, State::unknown(), std::nullopt),
              State::private_browsing(Evidence::AccessibilityIdentifier));
    EXPECT_TRUE(after->reads().empty());
}

// The badge sits three levels below the window.
TEST(BrowserChromePrivacy, BoundsEndTheWalkAndOnlyTheDeadlineLeavesItUndecided) {
    struct Case {
        const char* what;
        ChromeWalkBounds bounds;
        std::optional<std::string_view> title;
        ChromeWalkOutcome expected;
    };
    const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    const auto future = std::chrono::steady_clock::now() + std::chrono::hours(1);
    const std::vector<Case> cases{
        {"deep enough", {20000, 3, future}, std::nullopt, {State::private_browsing(Evidence::AccessibilityLabel)}},
        {"too shallow", {20000, 2, std::nullopt}, std::nullopt, {State::unknown(), false}},
        {"too few elements", {3, 100, std::nullopt}, std::nullopt, {State::unknown(), false}},
        {"deadline passed", {20000, 100, past}, std::nullopt, {State::unknown(), true}},
        {"deadline passed, the title decides",
         {20000, 100, past},
         "Mozilla Firefox Private Browsing",
         {State::private_browsing(Evidence::FirefoxWindowTitle), false}},
    };
    for (const Case& c : cases) {
        auto window = fixture_element("AXWindow", "News");
        auto toolbar = fixture_element("AXToolbar");
        auto group = fixture_element("AXGroup");
        group->add_child(fixture_element("AXButton", "Incognito"));
        toolbar->add_child(group);
        window->add_child(toolbar);
        const ChromeWalkOutcome outcome =
            browser_chrome_privacy(*window, "firefox", State::unknown(), c.title, c.bounds);
        EXPECT_EQ(outcome.state, c.expected.state) << c.what;
        EXPECT_EQ(outcome.timed_out, c.expected.timed_out) << c.what;
    }
}

TEST(BrowserChromePrivacy, ApplicationThatIsNoBrowserIsNotWalked) {
    auto window = chrome_window();
    window->set("AXIdentifier", std::string("incognito-badge"));
    EXPECT_EQ(browser_chrome_privacy_state(*window, "org.gnome.TextEditor", State::unknown(), std::nullopt),
              State::regular(Evidence::NotBrowser));
    EXPECT_TRUE(window->reads().empty());
}

TEST(BrowserChromePrivacy, FirefoxTitleDecidesWithoutChromeEvidence) {
    auto window = chrome_window();
    EXPECT_EQ(browser_chrome_privacy_state(*window, "firefox", State::regular(Evidence::BrowserAutomation),
                                           "Mozilla Firefox Private Browsing"),
              State::private_browsing(Evidence::FirefoxWindowTitle));
}

}  // namespace
}  // namespace vantorel::browser_privacy
