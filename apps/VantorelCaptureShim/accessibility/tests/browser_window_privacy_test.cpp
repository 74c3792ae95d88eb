// A browser window behind the front one, told private or not by its application's tree.
#include "vantorel/shim_accessibility/browser_window_privacy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vantorel/accessibility/fixture_tree.hpp"

namespace vantorel::shim_accessibility {
namespace {

namespace ax = accessibility;
using Verdict = BrowserWindowVerdict;

constexpr std::int32_t decided_browser_pid = 200;

std::shared_ptr<ax::FixtureElement> frame(std::string name, screen::Rect bounds) {
    auto window = ax::fixture_element("AXWindow", std::move(name));
    window->set("AXPosition", ax::Point{double(bounds.x), double(bounds.y)});
    window->set("AXSize", ax::Size{double(bounds.width), double(bounds.height)});
    auto toolbar = ax::fixture_element("AXToolbar");
    toolbar->add_child(ax::fixture_element("AXButton", "Back"));
    window->add_child(toolbar);
    return window;
}

BrowserWindow listed(std::string title, screen::Rect bounds) {
    return {{7, decided_browser_pid, std::move(title)}, "chromium", bounds};
}

Verdict decide(ax::FixtureTreeProvider& trees, const BrowserWindow& window,
               std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() +
                                                                std::chrono::hours(1)) {
    return decide_browser_window_privacy(trees, window, deadline);
}

constexpr screen::Rect left{0, 0, 600, 500};
constexpr screen::Rect right{640, 0, 600, 500};

TEST(BrowserWindowPrivacy, TheWindowIsFoundByItsFrameAndTitle) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, screen::Rect>> frames;
        BrowserWindow window;
        Verdict expected;
    };
    const std::vector<Case> cases{
        {"the incognito one of two",
         {{"News - Chromium", left}, {"Mail - Chromium (Incognito)", right}},
         listed("Mail - Chromium", right),
         Verdict::PrivateWindow},
        {"the regular one of two",
         {{"News - Chromium", left}, {"Mail - Chromium (Incognito)", right}},
         listed("News - Chromium", left),
         Verdict::Regular},
        {"frame and title agree on the regular one, though the other has the same frame",
         {{"News - Chromium", left}, {"Mail - Chromium (Incognito)", left}},
         listed("News - Chromium", left),
         Verdict::Regular},
        {"two that cannot be told apart, one of them incognito",
         {{"News - Chromium", left}, {"News - Chromium (Incognito)", left}},
         listed("News - Chromium", left),
         Verdict::PrivateWindow},
        {"moved since the list was read: the title alone",
         {{"News - Chromium", left}, {"Mail - Chromium (Incognito)", right}},
         listed("Mail - Chromium", {100, 100, 600, 500}),
         Verdict::PrivateWindow},
        {"retitled since the list was read: the frame alone",
         {{"News - Chromium", left}, {"Mail - Chromium (Incognito)", right}},
         listed("Inbox (3) - Chromium", right),
         Verdict::PrivateWindow},
        {"none of its windows", {{"News - Chromium", left}}, listed("Mail - Chromium", right), Verdict::Undecided},
        {"an empty title matches nothing", {{"News - Chromium", left}}, listed("", right), Verdict::Undecided},
        {"no accessibility window at all", {}, listed("News - Chromium", left), Verdict::WithoutTree},
    };
    for (const Case& c : cases) {
        auto application = ax::fixture_element("AXApplication", "Chromium");
        application->add_child(ax::fixture_element("AXMenuBar"));
        for (const auto& [name, bounds] : c.frames) application->add_child(frame(name, bounds));
        ax::FixtureTreeProvider trees;
        trees.set_application(decided_browser_pid, application);
        EXPECT_EQ(decide(trees, c.window), c.expected) << c.what;
    }
}

TEST(BrowserWindowPrivacy, OnlyTheMatchedWindowsChromeIsReadAndNeverItsPage) {
    auto application = ax::fixture_element("AXApplication", "Chromium");
    auto window = frame("News - Chromium", left);
    auto page = ax::fixture_element("AXWebArea", "You've gone Incognito");
    auto paragraph = ax::fixture_element("AXStaticText", "Incognito");
    page->add_child(paragraph);
    window->add_child(page);
    auto popup = frame("", {103, 25, 470, 88});
    application->add_child(window);
    application->add_child(popup);
    ax::FixtureTreeProvider trees;
    trees.set_application(decided_browser_pid, application);
    EXPECT_EQ(decide(trees, listed("News - Chromium", left)), Verdict::Regular);
    EXPECT_TRUE(paragraph->reads().empty());
    EXPECT_FALSE(popup->was_read("AXChildren"));
}

// A walk the deadline cuts short has not seen the whole chrome: the window may be private.
TEST(BrowserWindowPrivacy, AWalkPastItsDeadlineDecidesNothing) {
    auto application = ax::fixture_element("AXApplication", "Chromium");
    application->add_child(frame("News - Chromium", left));
    ax::FixtureTreeProvider trees;
    trees.set_application(decided_browser_pid, application);
    const auto passed = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    EXPECT_EQ(decide(trees, listed("News - Chromium", left), passed), Verdict::Undecided);
}

// On a busy machine no try may read the whole chrome in its time: the next try goes on where the
// last one stopped, so every try gets further, each element is read once, and the verdict comes
// when the chrome has been read to its end, a badge at its very end included. Here every try's
// time is up at once, and each reads one element more.
TEST(BrowserWindowPrivacy, ADecisionCutShortGoesOnWhereItStopped) {
    for (const bool incognito : {false, true}) {
        SCOPED_TRACE(incognito ? "incognito" : "regular");
        auto application = ax::fixture_element("AXApplication", "Chromium");
        auto window = frame("News - Chromium", left);
        auto tabs = ax::fixture_element("AXTabGroup");
        std::vector<std::shared_ptr<ax::FixtureElement>> chrome;
        for (int i = 0; i < 20; ++i) chrome.push_back(ax::fixture_element("AXRadioButton", "Tab " + std::to_string(i)));
        if (incognito) chrome.push_back(ax::fixture_element("AXImage", "Incognito"));
        for (const auto& element : chrome) tabs->add_child(element);
        window->add_child(tabs);
        application->add_child(window);
        ax::FixtureTreeProvider trees;
        trees.set_application(decided_browser_pid, application);

        const BrowserWindow listed_window = listed("News - Chromium", left);
        BrowserWindowDecision decision(listed_window.key);
        const auto passed = std::chrono::steady_clock::now() - std::chrono::seconds(1);
        // The window, its toolbar with its button, the tab group and what it holds.
        const std::size_t elements = 4 + chrome.size();
        std::vector<Verdict> verdicts;
        while (verdicts.size() < 2 * elements && (verdicts.empty() || verdicts.back() == Verdict::Undecided)) {
            verdicts.push_back(decision.resume(trees, listed_window, passed));
        }
        ASSERT_EQ(verdicts.size(), elements);
        EXPECT_EQ(verdicts.back(), incognito ? Verdict::PrivateWindow : Verdict::Regular);
        EXPECT_FALSE(decision.can_resume());
        for (const auto& element : chrome) {
            EXPECT_EQ(std::ranges::count(element->reads(), std::string("AXRole")), 1);
        }
    }
}

}  // namespace
}  // namespace vantorel::shim_accessibility
