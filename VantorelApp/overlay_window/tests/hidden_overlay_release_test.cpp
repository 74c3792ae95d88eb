#include "vantorel/app_overlay/hidden_overlay_release.hpp"

#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "vantorel/shell/notification_bus.hpp"
#include "vantorel/recall_testing/eventually.hpp"

namespace vantorel::app_overlay {
namespace {

using shell::Notification;
using shell::NotificationBus;

TEST(HiddenOverlayRelease, ReleasesOnlyOnceTheOverlayStayedHiddenItsWhile) {
    int released = 0;
    NotificationBus bus;
    HiddenOverlayRelease release(
        std::chrono::milliseconds(300), [&] { ++released; }, bus);
    // Shown again before the while is over (no event is handled in between, so its timer cannot
    // have run out): nothing goes, however long it is shown.
    bus.post(Notification::recallWillHide);
    bus.post(Notification::recallDidOpen);
    EXPECT_TRUE(recall_testing::holdsThroughout([&] { return released == 0; }, std::chrono::milliseconds(600)));
    // Hidden and left so: released, once.
    bus.post(Notification::recallWillHide);
    EXPECT_TRUE(QTest::qWaitFor([&] { return released == 1; }, 10'000));
    EXPECT_TRUE(recall_testing::holdsThroughout([&] { return released == 1; }, std::chrono::milliseconds(600)))
        << released;
}

}  // namespace
}  // namespace vantorel::app_overlay
