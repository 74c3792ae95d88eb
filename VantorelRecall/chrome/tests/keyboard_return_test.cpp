#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <QtTest/QTest>

#include "vantorel/chrome/keyboard_return.hpp"
#include "vantorel/chrome/keyboard_watch.hpp"

namespace vantorel::chrome {
namespace {

bool activate(QWindow& window) {
    window.requestActivate();
    return QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == &window; }, 5'000);
}

// A prompt taken while a window fades out before it hides (the onboarding as the overlay shows
// in its place) gives the keyboard back to the window shown after the fading one, not to it, and
// the overlay knows the fading window for one that may not keep the keyboard.
TEST(KeyboardReturn, AWindowOnItsWayOutIsNotGivenTheKeyboardBack) {
    const KeyboardWatch watch;
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "the fading window refused" : "the fading window not refused");
        QWindow fading;
        QWindow shownAfter;
        QWindow prompt;
        for (QWindow* window : {&fading, &shownAfter, &prompt}) window->resize(200, 100);
        fading.show();
        ASSERT_TRUE(activate(fading));
        if (refused) KeyboardReturn::refuseTo(fading);
        EXPECT_EQ(KeyboardReturn::mayTake(&fading), !refused);
        const KeyboardReturn keyboard = KeyboardReturn::take(watch);
        shownAfter.show();
        ASSERT_TRUE(activate(shownAfter));
        prompt.show();
        ASSERT_TRUE(activate(prompt));
        prompt.hide();
        keyboard.giveBack();
        QWindow* const expected = refused ? &shownAfter : &fading;
        EXPECT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == expected; }, 5'000))
            << "the keyboard went to " << (QGuiApplication::focusWindow() ? "another window" : "no window");
    }
}

}  // namespace
}  // namespace vantorel::chrome
