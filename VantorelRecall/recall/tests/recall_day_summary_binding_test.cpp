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
    QObject screen;
    int changes = 0;
    const RecallDaySummaryBinding::Hooks hooks{
        .slotSelected = [](const recall_client::DaySlotSummary&) {},
        .poppedOut = [] {},
        .expandedChanged = [&changes] { ++changes; },
    };
    {
        RecallDaySummaryBinding first(screen, hooks);
        first.setSettings(&settings);
        EXPECT_TRUE(first.isExpanded());
        first.setExpanded(false);
        EXPECT_EQ(changes, 1);
    }
    RecallDaySummaryBinding next(screen, hooks);
    next.setSettings(&settings);
    EXPECT_FALSE(next.isExpanded());

    RecallDaySummaryBinding alone(screen, hooks);
    EXPECT_TRUE(alone.isExpanded());
    alone.setExpanded(true);
    EXPECT_FALSE(settings.value(QString::fromLatin1(RecallDaySummaryBinding::expandedKey)).toBool());
}

}  // namespace
}  // namespace vantorel::recall
