#include "vantorel/recall/recall_day_summary_binding.hpp"

#include <QtCore/QSettings>

#include <gtest/gtest.h>

#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::recall {
namespace {

// Whether the panel is expanded lives in the settings the screen is handed, and only there: a
// screen handed none starts expanded whatever another chose.
TEST(RecallDaySummaryBindingTest, WhetherThePanelIsExpandedIsKeptInTheSettingsItIsHanded) {
    test_support::TempDir dir;
    QSettings settings(QString::fromStdString((dir.path() / "settings.ini").string()), QSettings::IniFormat);
    int changes = 0;
    {
        RecallDaySummaryBinding first;
        QObject::connect(&first, &RecallDaySummaryBinding::expandedChanged, [&changes] { ++changes; });
        first.setSettings(&settings);
        EXPECT_TRUE(first.isExpanded());
        first.setExpanded(false);
        EXPECT_EQ(changes, 1);
    }
    RecallDaySummaryBinding next;
    next.setSettings(&settings);
    EXPECT_FALSE(next.isExpanded());

    RecallDaySummaryBinding alone;
    EXPECT_TRUE(alone.isExpanded());
    alone.setExpanded(true);
    EXPECT_FALSE(settings.value(QString::fromLatin1(RecallDaySummaryBinding::expandedKey)).toBool());
}

}  // namespace
}  // namespace vantorel::recall
