#include "vantorel/app_onboarding/accessibility_prompt.hpp"

#include <QtGui/QGuiApplication>
#include <QtGui/QRasterWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <vector>

namespace vantorel::app_onboarding {
namespace {

std::vector<QWindow*> promptWindowsShown() {
    std::vector<QWindow*> shown;
    for (auto* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && window->title() == QLatin1String(accessibilityPromptTitle)) shown.push_back(window);
    }
    return shown;
}

// One question at a time: asked again while it is up (the permission panel's "Open Settings"
// during the start-up question), the prompt that is up comes forward with the keyboard, from
// behind another window, and no second one opens; its one answer goes to both askers, and then
// nothing is left on screen.
TEST(AccessibilityPromptTest, AskedAgainWhileUpTheOpenQuestionComesForwardAndAnswersBoth) {
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "Allow" : "Not now");
        auto first = askToSwitchOnAccessibility();
        ASSERT_TRUE(QTest::qWaitFor([] { return promptWindowsShown().size() == 1; }, 5000));
        QWindow* prompt = promptWindowsShown().front();
        ASSERT_TRUE(QTest::qWaitForWindowActive(prompt));

        QRasterWindow other;
        other.resize(300, 200);
        other.show();
        other.requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

        auto second = askToSwitchOnAccessibility();
        EXPECT_TRUE(QTest::qWaitFor([&] { return prompt->isActive(); }, 5000))
            << "the question that is up did not come forward";
        ASSERT_EQ(promptWindowsShown(), std::vector<QWindow*>{prompt}) << "a second question opened";
        EXPECT_TRUE(accessibilityPromptShown());

        QTest::keyClick(prompt, allowed ? Qt::Key_Return : Qt::Key_Escape);
        EXPECT_EQ(QCoro::waitFor(std::move(first)), allowed);
        EXPECT_EQ(QCoro::waitFor(std::move(second)), allowed);
        EXPECT_TRUE(QTest::qWaitFor([] { return promptWindowsShown().empty(); }, 5000)) << "a question stays up";
        EXPECT_FALSE(accessibilityPromptShown());
    }
}

}  // namespace
}  // namespace vantorel::app_onboarding
