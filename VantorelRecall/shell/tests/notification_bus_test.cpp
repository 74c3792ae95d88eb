#include "vantorel/shell/notification_bus.hpp"

#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

namespace vantorel::shell {
namespace {

TEST(NotificationBus, EachPostReachesItsOwnSignalAndCarriesOnlyTheOpenSlot) {
    struct Case {
        Notification notification;
        const char* name;
        void (NotificationBus::*signal)();
    };
    NotificationBus bus;
    QSignalSpy opened(&bus, &NotificationBus::recallDidOpen);
    QSignalSpy all(&bus, &NotificationBus::posted);
    bus.post(Notification::recallDidOpen, QVariant(42));
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0), QVariant(42));
    EXPECT_EQ(notificationName(Notification::recallDidOpen), "dev.vantorel.recall-did-open");

    const Case cases[] = {
        {Notification::recallWillHide, "dev.vantorel.recall-will-hide", &NotificationBus::recallWillHide},
        {Notification::recallToggleAudio, "dev.vantorel.recall-toggle-audio", &NotificationBus::recallToggleAudio},
        {Notification::systemSessionWillSuspend, "dev.vantorel.system-session-will-suspend",
         &NotificationBus::systemSessionWillSuspend},
        {Notification::systemSessionDidResume, "dev.vantorel.system-session-did-resume",
         &NotificationBus::systemSessionDidResume},
        {Notification::preferencesDidChange, "dev.vantorel.preferences-did-change",
         &NotificationBus::preferencesDidChange},
    };
    for (const auto& c : cases) {
        QSignalSpy spy(&bus, c.signal);
        bus.post(c.notification);
        EXPECT_EQ(spy.count(), 1) << c.name;
        EXPECT_EQ(notificationName(c.notification), QLatin1String(c.name));
    }
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(all.count(), 6);
}

}  // namespace
}  // namespace vantorel::shell
