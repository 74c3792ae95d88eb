#include <gtest/gtest.h>

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gio/gio.h>

#include <cstdlib>

#include "vantorel/chrome/reduce_motion_setting.hpp"

namespace vantorel::chrome {
namespace {

// The desktop's switch is written the way a settings panel writes it (another GSettings object
// on the same backend); the setting follows it while the application runs.
TEST(ReduceMotionSetting, FollowsTheDesktopsAnimationsSwitch) {
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    ReduceMotionSetting setting;
    if (!schema) {
        EXPECT_FALSE(setting.reducesMotion()) << "without the desktop's schema nothing reduces motion";
        return;
    }
    g_settings_schema_unref(schema);
    EXPECT_FALSE(setting.reducesMotion()) << "animations are on by default";

    GSettings* desktop = g_settings_new("org.gnome.desktop.interface");
    QSignalSpy changes(&setting, &ReduceMotionSetting::reducesMotionChanged);
    g_settings_set_boolean(desktop, "enable-animations", FALSE);
    EXPECT_TRUE(QTest::qWaitFor([&] { return setting.reducesMotion(); }, 2000));
    g_settings_set_boolean(desktop, "enable-animations", TRUE);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !setting.reducesMotion(); }, 2000));
    EXPECT_EQ(changes.count(), 2);
    g_object_unref(desktop);
}

}  // namespace
}  // namespace vantorel::chrome
