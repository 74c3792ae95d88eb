#include "vantorel/app_onboarding/accessibility_prompt.hpp"

#include <QtGui/QGuiApplication>
#include <QtGui/QRasterWindow>
#include <QtGui/QScreen>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickView>
#include <QtTest/QTest>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <vector>

#include "vantorel/chrome/keyboard_watch.hpp"
#include "vantorel/test_support/x11_window.hpp"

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
    const chrome::KeyboardWatch keyboard;
    AccessibilityPrompt question(keyboard);
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "Allow" : "Not now");
        auto first = question.ask();
        ASSERT_TRUE(QTest::qWaitFor([] { return promptWindowsShown().size() == 1; }, 5000));
        QWindow* prompt = promptWindowsShown().front();
        ASSERT_TRUE(QTest::qWaitForWindowActive(prompt));

        QRasterWindow other;
        other.resize(300, 200);
        other.show();
        other.requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

        auto second = question.ask();
        EXPECT_TRUE(QTest::qWaitFor([&] { return prompt->isActive(); }, 5000))
            << "the question that is up did not come forward";
        ASSERT_EQ(promptWindowsShown(), std::vector<QWindow*>{prompt}) << "a second question opened";
        EXPECT_TRUE(question.shown());

        QTest::keyClick(prompt, allowed ? Qt::Key_Return : Qt::Key_Escape);
        EXPECT_EQ(QCoro::waitFor(std::move(first)), allowed);
        EXPECT_EQ(QCoro::waitFor(std::move(second)), allowed);
        EXPECT_TRUE(QTest::qWaitFor([] { return promptWindowsShown().empty(); }, 5000)) << "a question stays up";
        EXPECT_FALSE(question.shown());
    }
}

QColor shownAt(QPoint point) {
    auto* screen = QGuiApplication::primaryScreen();
    const QPoint local = point - screen->geometry().topLeft();
    return QColor(screen->grabWindow(0, local.x(), local.y(), 1, 1).toImage().pixel(0, 0));
}

// The prompt's rounded corners show what is behind them now, not what was there as it opened:
// the backdrop changes while the prompt is up, and the display, read back, shows the new one
// just inside the corner cut while the card itself stays dark.
TEST(AccessibilityPromptTest, TheRoundedCornersShowTheScreenBehindAsItIsNow) {
    const test_support::WindowProcess before(0, 0, 1280, 800, 0xffffff, "vantorel-behind-before");
    const chrome::KeyboardWatch keyboard;
    AccessibilityPrompt question(keyboard);
    auto asking = question.ask();
    ASSERT_TRUE(QTest::qWaitFor([] { return promptWindowsShown().size() == 1; }, 5000));
    QWindow* prompt = promptWindowsShown().front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(prompt));

    const QColor backdrop(0x2060c0);
    const test_support::WindowProcess after(0, 0, 1280, 800, backdrop.rgb(), "vantorel-behind-after");
    prompt->raise();
    const QRect frame = prompt->geometry();
    const QPoint corners[] = {frame.topLeft() + QPoint(1, 1), frame.topRight() + QPoint(-1, 1),
                              frame.bottomLeft() + QPoint(1, -1), frame.bottomRight() + QPoint(-1, -1)};
    for (const QPoint corner : corners) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownAt(corner) == backdrop; }, 3000))
            << "corner at " << corner.x() << "," << corner.y() << " shows " << shownAt(corner).name().toStdString();
    }
    EXPECT_LT(shownAt(frame.center()).lightness(), 40) << "the card itself is not drawn";

    // The cut follows the card as it grows.
    EXPECT_EQ(prompt->mask().boundingRect(), QRect(QPoint(), frame.size()));
    auto* card = qobject_cast<QQuickView*>(prompt)->rootObject();
    card->setHeight(frame.height() + 40);
    EXPECT_TRUE(QTest::qWaitFor([&] { return prompt->height() == frame.height() + 40; }, 3000));
    // The desktop may confirm the new size in more than one step on a busy machine; the cut
    // follows each of them.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return prompt->mask().boundingRect() == QRect(0, 0, frame.width(), frame.height() + 40); }, 3000))
        << "the cut is " << prompt->mask().boundingRect().height() << " high";
    EXPECT_FALSE(prompt->mask().contains(QPoint(1, frame.height() + 38)));
    EXPECT_TRUE(prompt->mask().contains(QPoint(1, frame.height())));

    prompt->close();
    EXPECT_FALSE(QCoro::waitFor(std::move(asking)));
}

}  // namespace
}  // namespace vantorel::app_onboarding
