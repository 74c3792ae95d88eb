// The keyboard's ring as a user sees it: drawn round a control that Tab reached, it must stand
// apart from the control (its innermost stroke differs from the control's own fill) and show on
// the surface round it, whatever either is filled with: the accent itself (the failure card's
// "Try Again"), the dark chrome over a black still, a light still.
#include "vantorel/app_accessibility/focus_ring.hpp"

#include <QtCore/QCoreApplication>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "vantorel/chrome/recall_chrome_accent.hpp"
#include "vantorel/recall_testing/contrast_ratio.hpp"
#include "vantorel/test_support/eventually.hpp"

namespace vantorel::app {
namespace {

using recall_testing::contrastRatio;

// A scene of QML in a window of its own whose item named "control" Tab has reached, and the ring
// the keyboard's focus draws round it.
struct TabbedScene {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> scene;
    QQuickItem* ring = nullptr;

    void show(const QByteArray& qml, QSize size) {
        QQmlComponent component(&engine);
        component.setData(qml, QUrl());
        window.resize(size);
        scene.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(scene) << component.errorString().toStdString();
        scene->setParentItem(window.contentItem());
        window.show();
        window.requestActivate();
        auto* control = scene->findChild<QQuickItem*>(QStringLiteral("control"));
        ASSERT_TRUE(control);
        ASSERT_TRUE(test_support::eventually([&] {
            QCoreApplication::processEvents();
            return window.isExposed() && window.isActive();
        }));
        control->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(test_support::eventually([&] {
            QCoreApplication::processEvents();
            ring = window.contentItem()->findChild<QQuickItem*>(QStringLiteral("keyboardFocusRing"));
            return ring && ring->isVisible();
        })) << "no ring was drawn";
    }
};

TEST(KeyboardFocusRing, StandsApartFromTheControlAndShowsOnTheSurface) {
    struct Case {
        const char* name;
        QColor surface;
        QColor fill;
    };
    const Case cases[] = {
        {"an accent button on the dark card", QColor(0, 0, 0), chrome::RecallChromeAccent::color()},
        {"a dark control over a black still", QColor(0, 0, 0), QColor(28, 28, 30)},
        {"a dark control over a white still", QColor(255, 255, 255), QColor(28, 28, 30)},
    };
    drawKeyboardFocus();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TabbedScene tabbed;
        ASSERT_NO_FATAL_FAILURE(tabbed.show(QStringLiteral("import QtQuick\n"
                                                           "Rectangle {\n"
                                                           "    width: 200; height: 100; color: \"%1\"\n"
                                                           "    Rectangle {\n"
                                                           "        objectName: \"control\"\n"
                                                           "        x: 60; y: 35; width: 80; height: 30; radius: 15\n"
                                                           "        color: \"%2\"\n"
                                                           "        activeFocusOnTab: true\n"
                                                           "        property bool visualFocus: activeFocus\n"
                                                           "    }\n"
                                                           "}\n")
                                                .arg(c.surface.name(), c.fill.name())
                                                .toUtf8(),
                                            {200, 100}));

        // Outward from the control's right end, along its middle row.
        const QImage shot = tabbed.window.grabWindow();
        const int row = 50;
        const int edge = 140;
        const QColor innermost = shot.pixelColor(edge, row);
        EXPECT_GE(contrastRatio(innermost, c.fill), 3.0) << "the ring's inside is " << innermost.name().toStdString();
        double onSurface = 0;
        for (int x = edge; x < edge + 8; ++x)
            onSurface = std::max(onSurface, contrastRatio(shot.pixelColor(x, row), c.surface));
        EXPECT_GE(onSurface, 3.0) << "the ring does not show on the surface";
    }
}

// A text field the keyboard reached is ringed round the field, not round the little it holds.
TEST(KeyboardFocusRing, GoesRoundATextFieldNotRoundItsText) {
    drawKeyboardFocus();
    TabbedScene tabbed;
    ASSERT_NO_FATAL_FAILURE(
        tabbed.show("import QtQuick\n"
                    "import QtQuick.Controls.Basic\n"
                    "Rectangle {\n"
                    "    width: 300; height: 100; color: \"black\"\n"
                    "    TextArea { objectName: \"control\"; x: 40; y: 30; width: 220; height: 40; text: \"hi\" }\n"
                    "}\n",
                    {300, 100}));
    const QQuickItem& ring = *tabbed.ring;
    EXPECT_LE(ring.x(), 40);
    EXPECT_LE(ring.y(), 30);
    EXPECT_GE(ring.x() + ring.width(), 260);
    EXPECT_GE(ring.y() + ring.height(), 70);
}

// A plain item that takes Tab (the timeline) tells nothing of how it got the focus: it is ringed
// when the keyboard gave it the focus, and not when the application did.
TEST(KeyboardFocusRing, RingsAPlainItemTheKeyboardReachedAndNotOneTheApplicationFocused) {
    drawKeyboardFocus();
    TabbedScene tabbed;
    ASSERT_NO_FATAL_FAILURE(
        tabbed.show("import QtQuick\n"
                    "Rectangle {\n"
                    "    width: 300; height: 100; color: \"black\"\n"
                    "    Item { objectName: \"other\"; activeFocusOnTab: true; width: 10; height: 10 }\n"
                    "    Item {\n"
                    "        objectName: \"control\"; activeFocusOnTab: true\n"
                    "        x: 40; y: 30; width: 220; height: 40\n"
                    "    }\n"
                    "}\n",
                    {300, 100}));
    EXPECT_LE(tabbed.ring->x(), 40);
    EXPECT_GE(tabbed.ring->x() + tabbed.ring->width(), 260);

    auto* other = tabbed.scene->findChild<QQuickItem*>(QStringLiteral("other"));
    auto* control = tabbed.scene->findChild<QQuickItem*>(QStringLiteral("control"));
    other->forceActiveFocus(Qt::TabFocusReason);
    control->forceActiveFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    EXPECT_FALSE(tabbed.ring->isVisible()) << "a focus the application gave is ringed";
}

}  // namespace
}  // namespace vantorel::app
