// The timeline zoom's two magnifiers are buttons of their own, named for a screen reader: Tab
// reaches each and Space presses it, stepping the zoom as a tap does.
#include <QtGui/QAccessible>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickView>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "qt_test_support.hpp"

namespace vantorel::timeline {
namespace {

QQuickItem* namedAccessibly(QQuickItem* item, const QString& name) {
    if (auto* accessible = QAccessible::queryAccessibleInterface(item);
        accessible && accessible->text(QAccessible::Name) == name && accessible->role() == QAccessible::Button) {
        return item;
    }
    for (auto* child : item->childItems()) {
        if (auto* found = namedAccessibly(child, name)) return found;
    }
    return nullptr;
}

TEST(TimelineZoomStripTest, EachMagnifierIsReachedByTabAndPressedWithSpace) {
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Vantorel/Timeline/TimelineZoomStrip.qml")));
    ASSERT_NE(view.rootObject(), nullptr);
    view.resize(260, 40);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QQuickItem* strip = view.rootObject();
    const auto zoom = [&] { return strip->property("zoom").toDouble(); };
    const auto settled = [&](double expected) {
        return qt_test::eventually([&] { return std::abs(zoom() - expected) < 1e-6; });
    };
    QQuickItem* out = namedAccessibly(strip, QStringLiteral("Zoom out"));
    QQuickItem* in = namedAccessibly(strip, QStringLiteral("Zoom in"));
    ASSERT_TRUE(out && in);

    QTest::keyClick(&view, Qt::Key_Tab);
    ASSERT_EQ(view.activeFocusItem(), out) << "Tab does not reach the zoom out";
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_TRUE(settled(0.8)) << zoom();
    QTest::keyClick(&view, Qt::Key_Tab);
    ASSERT_EQ(view.activeFocusItem(), in) << "Tab does not reach the zoom in";
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_TRUE(settled(1.0)) << zoom();
}

}  // namespace
}  // namespace vantorel::timeline
