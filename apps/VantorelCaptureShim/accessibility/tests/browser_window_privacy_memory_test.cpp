// What the helper remembers of the browser windows on screen, over a clock the test moves.
#include "vantorel/shim_accessibility/browser_window_privacy_memory.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vantorel::shim_accessibility {
namespace {

using Verdict = BrowserWindowVerdict;
using Memory = BrowserWindowPrivacyMemory;
using std::chrono::seconds;

BrowserWindow window(std::uint32_t id, std::string title = "News - Chromium") {
    return {{id, 200, std::move(title)}, "chromium", {0, 0, 600, 500}};
}

class BrowserWindowPrivacyMemoryTest : public ::testing::Test {
protected:
    Memory::Lookup look_up(std::vector<BrowserWindow> shown) { return memory_.look_up(shown, now_); }

    Memory memory_;
    Memory::Clock::time_point now_{seconds(1000)};
};

TEST_F(BrowserWindowPrivacyMemoryTest, AWindowIsHiddenUntilDecidedAndDecidedOnce) {
    const auto first = look_up({window(1), window(2)});
    EXPECT_EQ(first.hidden, (std::set<std::uint32_t>{1, 2}));
    EXPECT_TRUE(first.decisions_due);

    const auto taken = memory_.take_due(now_);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->window.key, window(1).key);
    // Being decided: still hidden, not handed out twice.
    EXPECT_EQ(look_up({window(1), window(2)}).hidden, (std::set<std::uint32_t>{1, 2}));
    memory_.remember(taken->window, Verdict::Regular, now_);
    const auto second = memory_.take_due(now_);
    ASSERT_TRUE(second);
    memory_.remember(second->window, Verdict::PrivateWindow, now_);
    EXPECT_FALSE(memory_.take_due(now_));

    now_ += seconds(3600);
    const auto later = look_up({window(1), window(2)});
    EXPECT_EQ(later.hidden, (std::set<std::uint32_t>{2}));
    EXPECT_FALSE(later.decisions_due);
}

TEST_F(BrowserWindowPrivacyMemoryTest, ANewTitleOrAbsenceForgetsTheVerdict) {
    memory_.remember(window(1), Verdict::Regular, now_);
    memory_.remember(window(2), Verdict::Regular, now_);
    EXPECT_TRUE(look_up({window(1), window(2)}).hidden.empty());

    const auto retitled = look_up({window(1, "Mail - Chromium"), window(2)});
    EXPECT_EQ(retitled.hidden, (std::set<std::uint32_t>{1}));
    EXPECT_TRUE(retitled.decisions_due);
    EXPECT_EQ(memory_.take_due(now_)->window.key.title, "Mail - Chromium");

    (void)look_up({window(1, "Mail - Chromium")});  // window 2 closed or minimised
    EXPECT_EQ(look_up({window(1, "Mail - Chromium"), window(2)}).hidden, (std::set<std::uint32_t>{1, 2}));
}

// Without a tree the window shows, as the title rule decides; it and a window the tree could not
// tell are asked again after a while.
TEST_F(BrowserWindowPrivacyMemoryTest, TentativeVerdictsAreAskedAgain) {
    memory_.remember(window(1), Verdict::WithoutTree, now_);
    memory_.remember(window(2), Verdict::Undecided, now_);
    const auto lookup = look_up({window(1), window(2)});
    EXPECT_EQ(lookup.hidden, (std::set<std::uint32_t>{2}));
    EXPECT_FALSE(lookup.decisions_due);
    EXPECT_FALSE(memory_.take_due(now_));

    now_ += Memory::ask_again_after;
    EXPECT_TRUE(look_up({window(1), window(2)}).decisions_due);
    EXPECT_TRUE(memory_.take_due(now_));
    EXPECT_TRUE(memory_.take_due(now_));
    EXPECT_FALSE(memory_.take_due(now_));
}

// On a busy machine a regular window's walk may run out of time at every try with the same
// budget, and the window would stay black: each try its tree could not tell gets twice the time,
// up to the bound, and a new title starts again from the first budget.
TEST_F(BrowserWindowPrivacyMemoryTest, AWindowTheTreeCouldNotTellGetsMoreTimeAtEachTry) {
    (void)look_up({window(1)});
    const auto budget_of_next_try = [&](Verdict verdict, const BrowserWindow& shown) {
        const auto due = memory_.take_due(now_);
        if (!due) return Memory::Clock::duration::zero();
        memory_.remember(shown, verdict, now_);
        now_ += Memory::ask_again_after;
        (void)look_up({shown});
        return due->budget;
    };
    const std::vector<std::pair<Verdict, seconds>> tries = {
        {Verdict::Undecided, seconds(2)}, {Verdict::Undecided, seconds(4)},   {Verdict::Undecided, seconds(8)},
        {Verdict::Undecided, seconds(8)}, {Verdict::WithoutTree, seconds(8)}, {Verdict::Undecided, seconds(2)},
    };
    for (std::size_t i = 0; i < tries.size(); ++i) {
        EXPECT_EQ(budget_of_next_try(tries[i].first, window(1)), tries[i].second) << "try " << i;
    }
    EXPECT_EQ(budget_of_next_try(Verdict::Undecided, window(1)), seconds(4));
    (void)look_up({window(1, "Mail - Chromium")});
    EXPECT_EQ(memory_.take_due(now_)->budget, seconds(2)) << "a new title is a new window";
}

TEST_F(BrowserWindowPrivacyMemoryTest, WindowsPastTheBoundStayHiddenAndUndecided) {
    std::vector<BrowserWindow> shown;
    for (std::uint32_t id = 1; id <= Memory::maximum_windows + 1; ++id) shown.push_back(window(id));
    EXPECT_EQ(look_up(shown).hidden.size(), shown.size());
    std::size_t taken = 0;
    while (const auto next = memory_.take_due(now_)) {
        memory_.remember(next->window, Verdict::Regular, now_);
        ++taken;
    }
    EXPECT_EQ(taken, Memory::maximum_windows);
    EXPECT_EQ(look_up(shown).hidden, (std::set<std::uint32_t>{Memory::maximum_windows + 1}));
}

}  // namespace
}  // namespace vantorel::shim_accessibility
