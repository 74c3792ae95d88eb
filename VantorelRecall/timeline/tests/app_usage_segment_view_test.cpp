// A run tile of the track, laid out with the desktop's own font: the application's name is cut
// only when the tile has no room for it, and never runs past the tile's hairline.
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuick/QQuickItem>

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/timeline/timeline_track_model.hpp"

Q_IMPORT_QML_PLUGIN(Vantorel_TimelinePlugin)
Q_IMPORT_QML_PLUGIN(Vantorel_ChromePlugin)

namespace vantorel::timeline {
namespace {

class AppUsageSegmentViewTest : public ::testing::Test {
protected:
    QQuickItem* makeTile(const QString& name, double width) {
        engine_.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/qt/qml/Vantorel/Timeline/AppUsageSegment.qml")));
        TimelineRunRow run;
        run.drawnWidth = width;
        run.drawnHeight = 48;
        run.name = name;
        run.durationText = QStringLiteral("3m");
        run.showsIcon = true;
        run.showsText = true;
        auto* tile =
            qobject_cast<QQuickItem*>(component.createWithInitialProperties({{"run", QVariant::fromValue(run)}}));
        EXPECT_NE(tile, nullptr) << component.errorString().toStdString();
        tiles_.emplace_back(tile);
        return tile;
    }
    static QQuickItem* nameOf(QQuickItem* tile) { return tile->findChild<QQuickItem*>(QStringLiteral("runName")); }
    // Where the name's drawn text ends, in the tile's coordinates.
    static double nameEnd(QQuickItem* tile) {
        QQuickItem* name = nameOf(tile);
        return name->mapToItem(tile, QPointF(name->property("paintedWidth").toDouble(), 0)).x();
    }

    QQmlEngine engine_;
    std::vector<std::unique_ptr<QQuickItem>> tiles_;
};

TEST_F(AppUsageSegmentViewTest, ANameIsCutOnlyWhenTheTileHasNoRoomForIt) {
    constexpr double kLeadingInset = 8, kIcon = 22, kSpacing = 7, kHairline = 1;
    for (const char* text : {"Chromium", "Mousepad", "Terminal", "Visual Studio Code"}) {
        const QString name = QString::fromUtf8(text);
        QQuickItem* wide = makeTile(name, 600);
        ASSERT_NE(nameOf(wide), nullptr);
        const double natural = nameOf(wide)->implicitWidth();

        // Room for the icon and the whole name, with a few points to the hairline.
        QQuickItem* roomy = makeTile(name, std::ceil(kLeadingInset + kIcon + kSpacing + natural + 3));
        EXPECT_FALSE(nameOf(roomy)->property("truncated").toBool()) << text << " in " << roomy->width();
        EXPECT_LE(nameEnd(roomy), roomy->width() - kHairline) << text;

        QQuickItem* tight = makeTile(name, std::ceil(kLeadingInset + kIcon + kSpacing + natural - 6));
        EXPECT_TRUE(nameOf(tight)->property("truncated").toBool()) << text << " in " << tight->width();
        EXPECT_LE(nameEnd(tight), tight->width() - kHairline) << text;
    }
}

}  // namespace
}  // namespace vantorel::timeline
