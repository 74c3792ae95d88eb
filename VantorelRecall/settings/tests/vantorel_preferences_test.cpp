#include "vantorel/settings/vantorel_preferences.hpp"

#include <QtTest/QSignalSpy>

#include <cstdlib>

#include <gtest/gtest.h>

#include "vantorel/shell/notification_bus.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::settings {
namespace {

TEST(VantorelPreferences, TheAudioChoiceReadsTrueUntilWrittenAndEveryWriteIsAnnounced) {
    test_support::TempDir config;
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    auto& bus = shell::NotificationBus::shared();
    QSignalSpy changed(&bus, &shell::NotificationBus::preferencesDidChange);

    EXPECT_TRUE(VantorelPreferences::recordAudio());
    EXPECT_EQ(changed.count(), 0);
    VantorelPreferences::setRecordAudio(false);
    EXPECT_FALSE(VantorelPreferences::recordAudio());
    EXPECT_EQ(changed.count(), 1);
    VantorelPreferences::setRecordAudio(false);
    EXPECT_EQ(changed.count(), 2);
}

}  // namespace
}  // namespace vantorel::settings
