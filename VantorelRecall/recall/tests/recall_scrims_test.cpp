// What the screen draws over a still, over stills of every kind: the scrims painted as one picture
// look as the three gradient rectangles they stand for, drawn one over another, did (over a light
// and a dark still, with and without the top and sides), and an outlined word stands out from a
// light, a dark, a mid-grey and a saturated page, the ray's own red among them.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "vantorel/recall/recall_scrims.hpp"
#include "vantorel/recall_testing/contrast_ratio.hpp"

Q_IMPORT_QML_PLUGIN(Vantorel_RecallPlugin)

namespace vantorel::recall {
namespace {

// The gradients as rectangles, over a still of one colour.
constexpr const char* kRectangles = R"(
import QtQuick
Item {
    property color still
    property bool tops
    Rectangle { anchors.fill: parent; color: parent.still }
    Rectangle {
        visible: parent.tops
        width: parent.width
        height: parent.height * 0.23
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.29) }
            GradientStop { position: 1; color: "transparent" }
        }
    }
    Rectangle {
        visible: parent.tops
        anchors.fill: parent
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.17) }
            GradientStop { position: 0.5; color: "transparent" }
            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.11) }
        }
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.52; color: "transparent" }
            GradientStop { position: 0.7; color: Qt.rgba(0, 0, 0, 0.4) }
            GradientStop { position: 0.8; color: Qt.rgba(0, 0, 0, 0.84) }
            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.9) }
        }
    }
})";

constexpr const char* kStill = R"(
import QtQuick
Rectangle { property color still; color: still }
)";

constexpr const char* kBoxOverStill = R"(
import QtQuick
import Vantorel.Recall
Rectangle {
    property color still
    color: still
    OcrHighlightBox { x: 30; y: 20; width: 60; height: 20 }
}
)";

QImage shown(QQuickWindow& window) {
    window.resize(320, 200);
    window.show();
    QImage shot;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((shot.isNull() || !window.isExposed()) && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (window.isExposed()) shot = window.grabWindow();
    }
    return shot.convertToFormat(QImage::Format_RGB32);
}

// The largest difference of a colour channel between two pictures of one size.
int largestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max(
                {largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

TEST(RecallScrimsTest, OnePictureLooksAsTheThreeGradientsOverAnyStill) {
    QQmlEngine engine;
    for (const char* still : {"#f4f4f0", "#1c2440"}) {
        for (const bool tops : {true, false}) {
            SCOPED_TRACE(::testing::Message() << still << (tops ? " with" : " without") << " the top and sides");
            QQuickWindow reference;
            QQmlComponent rectangles(&engine);
            rectangles.setData(kRectangles, QUrl());
            std::unique_ptr<QObject> made(rectangles.createWithInitialProperties({{"still", still}, {"tops", tops}}));
            ASSERT_NE(made, nullptr) << rectangles.errorString().toStdString();
            auto* drawn = qobject_cast<QQuickItem*>(made.get());
            drawn->setParentItem(reference.contentItem());
            drawn->setSize(QSizeF(320, 200));

            QQuickWindow painted;
            QQmlComponent background(&engine);
            background.setData(kStill, QUrl());
            std::unique_ptr<QObject> under(background.createWithInitialProperties({{"still", still}}));
            ASSERT_NE(under, nullptr) << background.errorString().toStdString();
            auto* backdrop = qobject_cast<QQuickItem*>(under.get());
            backdrop->setParentItem(painted.contentItem());
            backdrop->setSize(QSizeF(320, 200));
            auto* scrims = new RecallScrims(painted.contentItem());
            scrims->setSize(QSizeF(320, 200));
            scrims->setTopAndSides(tops);

            const QImage expected = shown(reference);
            const QImage actual = shown(painted);
            ASSERT_FALSE(expected.isNull());
            ASSERT_EQ(actual.size(), expected.size());
            // Blending the gradients together first rounds a channel by a step at most.
            EXPECT_LE(largestDifference(actual, expected), 1);
            // And the gradients are there: the bottom row is far darker than the middle.
            EXPECT_LT(qGray(actual.pixel(160, actual.height() - 1)), qGray(actual.pixel(160, actual.height() / 2)) / 2);
        }
    }
}

TEST(RecallScrimsTest, AnOutlinedWordStandsOutFromAnyStill) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    for (const char* still : {"#ffffff", "#000000", "#808080", "#ff0000", "#ff3324", "#ff00ff", "#00ff00", "#0000ff"}) {
        SCOPED_TRACE(still);
        QQuickWindow window;
        QQmlComponent component(&engine);
        component.setData(kBoxOverStill, QUrl());
        std::unique_ptr<QObject> made(component.createWithInitialProperties({{"still", still}}));
        ASSERT_NE(made, nullptr) << component.errorString().toStdString();
        auto* scene = qobject_cast<QQuickItem*>(made.get());
        scene->setParentItem(window.contentItem());
        scene->setSize(QSizeF(320, 200));
        const QImage shot = shown(window);
        ASSERT_FALSE(shot.isNull());
        // Across the box's left edge, half way down: some pixel of the outline holds 3:1 against
        // the still, as a control's edge must.
        double strongest = 1;
        for (int x = 24; x <= 36; ++x) {
            strongest = std::max(strongest, recall_testing::contrastRatio(shot.pixelColor(x, 30), QColor(still)));
        }
        EXPECT_GE(strongest, 3.0);
    }
}

}  // namespace
}  // namespace vantorel::recall
