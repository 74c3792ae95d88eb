#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QWheelEvent>

#include "qt_test_support.hpp"
#include "vantorel/timeline/scroll_wheel_monitor.hpp"

namespace vantorel::timeline {
namespace {

using namespace qt_test;

class WheelMonitor : public ::testing::Test {
protected:
    WheelMonitor() {
        window.resize(1000, 600);
        monitor = new ScrollWheelMonitor(fences, window.contentItem());
        monitor->setSize(QSizeF(1000, 600));
        window.show();
    }
    void wheel(QPointF at, QPoint pixel, QPoint angle, Qt::ScrollPhase phase = Qt::NoScrollPhase) {
        QWheelEvent event(at, window.mapToGlobal(at), pixel, angle, Qt::NoButton, Qt::NoModifier, phase, false);
        QCoreApplication::sendEvent(&window, &event);
        accepted = event.isAccepted();
    }
    std::vector<QList<QVariant>> calls(QSignalSpy& spy) {
        std::vector<QList<QVariant>> out(spy.begin(), spy.end());
        return out;
    }

    ScrollFenceRegistry fences;
    QQuickWindow window;
    ScrollWheelMonitor* monitor = nullptr;
    bool accepted = false;
};

TEST_F(WheelMonitor, AWheelNotchScrubsOneLineAndThenEnds) {
    QSignalSpy spy(monitor, &ScrollWheelMonitor::scrolled);
    wheel({500, 300}, {}, {0, 240});
    ASSERT_TRUE(eventually([&] { return spy.size() >= 2; }));
    EXPECT_EQ(spy[0][0].toDouble(), 2);
    EXPECT_FALSE(spy[0][1].toBool());
    EXPECT_FALSE(spy[0][2].toBool());
    EXPECT_EQ(spy[1][0].toDouble(), 0);
    EXPECT_TRUE(spy[1][2].toBool());
}

TEST_F(WheelMonitor, TrackpadPhasesScrubAndMomentumIsSwallowed) {
    QSignalSpy spy(monitor, &ScrollWheelMonitor::scrolled);
    wheel({500, 300}, {-9, 0}, {-72, 0}, Qt::ScrollBegin);
    wheel({500, 300}, {-30, 2}, {-240, 16}, Qt::ScrollUpdate);
    wheel({500, 300}, {-50, 0}, {-400, 0}, Qt::ScrollMomentum);
    ASSERT_TRUE(accepted);
    ASSERT_TRUE(eventually([&] { return !spy.isEmpty(); }));
    EXPECT_EQ(spy[0][0].toDouble(), -30);
    EXPECT_TRUE(spy[0][1].toBool());
    // No end phase: the scrub ends once the events have been quiet for 75 ms.
    ASSERT_TRUE(eventually([&] { return spy.last()[2].toBool(); }));
}

TEST_F(WheelMonitor, FencesAndNarrowDocumentsKeepTheirEvents) {
    QSignalSpy spy(monitor, &ScrollWheelMonitor::scrolled);
    auto* fence = new ScrollFence(fences, window.contentItem());
    fence->setPosition({0, 0});
    fence->setSize({200, 200});
    wheel({100, 100}, {}, {120, 0});
    EXPECT_FALSE(accepted);
    fence->setVisible(false);
    wheel({100, 100}, {}, {120, 0});
    EXPECT_TRUE(accepted);
    ASSERT_TRUE(eventually([&] { return spy.size() >= 2; }));

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nFlickable { x: 600; width: 300; height: 500; contentHeight: 2000 }", {});
    auto* document = qobject_cast<QQuickItem*>(component.create());
    ASSERT_NE(document, nullptr);
    document->setParentItem(window.contentItem());
    monitor->setZ(10);  // the monitor lies over everything, as on the recall screen
    wheel({700, 100}, {}, {0, 120});
    EXPECT_FALSE(accepted);
    wheel({700, 100}, {}, {120, 0});  // horizontal over the document still scrubs
    EXPECT_TRUE(accepted);
    document->setWidth(800);
    document->setX(100);
    wheel({700, 100}, {}, {0, 120});
    EXPECT_TRUE(accepted);
    delete document;
}

TEST(ScrollWheelMonitorTest, StressDelayParsing) {
    EXPECT_EQ(ScrollWheelMonitor::stressDelayMs(nullptr), 750);
    EXPECT_EQ(ScrollWheelMonitor::stressDelayMs(""), 750);
    EXPECT_EQ(ScrollWheelMonitor::stressDelayMs("12x"), 750);
    EXPECT_EQ(ScrollWheelMonitor::stressDelayMs("+40"), 40);
    EXPECT_EQ(ScrollWheelMonitor::stressDelayMs("-5"), -5);
    EXPECT_EQ(ScrollWheelMonitor::stressDelayMs("200"), 200);
}

}  // namespace
}  // namespace vantorel::timeline
