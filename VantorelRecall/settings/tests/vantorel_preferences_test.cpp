#include "vantorel/settings/vantorel_preferences.hpp"

#include <QtCore/QSettings>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include "vantorel/shell/notification_bus.hpp"

namespace vantorel::settings {
namespace {

TEST(VantorelPreferences, TheAudioChoiceReadsTrueUntilWrittenAndEveryWriteIsAnnounced) {
    // The test session's own settings file (the process keeps its settings folder once chosen).
    QSettings settings(VantorelPreferences::settingsFile());
    settings.remove(QStringLiteral("dev.vantorel.recordAudio"));
    shell::NotificationBus bus;
    QSignalSpy changed(&bus, &shell::NotificationBus::preferencesDidChange);

    EXPECT_TRUE(VantorelPreferences::recordAudio(settings));
    EXPECT_EQ(changed.count(), 0);
    VantorelPreferences::setRecordAudio(settings, false, &bus);
    EXPECT_FALSE(VantorelPreferences::recordAudio(settings));
    EXPECT_EQ(changed.count(), 1);
    VantorelPreferences::setRecordAudio(settings, false, &bus);
    EXPECT_EQ(changed.count(), 2);
}

}  // namespace
}  // namespace vantorel::settings
