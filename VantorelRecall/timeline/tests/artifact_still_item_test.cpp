#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include "qt_test_support.hpp"
#include "vantorel/timeline/artifact_still_item.hpp"

namespace vantorel::timeline {
namespace {

using namespace qt_test;

// The item with the scene-graph node it last handed the window.
class ProbedStillItem : public ArtifactStillItem {
public:
    using ArtifactStillItem::ArtifactStillItem;
    QSGNode* node = nullptr;

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override {
        node = ArtifactStillItem::updatePaintNode(old, data);
        return node;
    }
};

class StillItem : public ::testing::Test {
protected:
    StillItem() {
        window.setColor(Qt::black);
        window.resize(200, 100);
        item = new ProbedStillItem(window.contentItem());
        item->setSize(QSizeF(200, 100));
        window.show();
    }
    // The picture is made off the GUI thread; it shows once ready.
    void show(const DisplayFramePtr& frame) {
        item->display(frame);
        ASSERT_TRUE(eventually([&] { return item->isReady(); }));
    }
    QImage grab() { return window.grabWindow(); }

    // Until the window has drawn a frame after this call.
    void drawn() {
        int frames = 0;
        const auto counted = QObject::connect(&window, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
        window.update();
        ASSERT_TRUE(eventually([&] { return frames > 0; }));
        QObject::disconnect(counted);
    }
    QColor centre() {
        const QImage shot = grab();
        return shot.pixelColor(shot.width() / 2, shot.height() / 2);
    }

    QQuickWindow window;
    ProbedStillItem* item = nullptr;
};

TEST_F(StillItem, AStillIsLetterboxedWithItsAspectKept) {
    show(solid(50, 50, 0, 0, 255));
    item->setContentOpacity(1);
    EXPECT_EQ(item->letterboxRect(), QRectF(50, 0, 100, 100));
    const QImage shot = grab();
    ASSERT_FALSE(shot.isNull());
    const auto at = [&](int x, int y) { return QColor(shot.pixel(x * shot.width() / 200, y * shot.height() / 100)); };
    EXPECT_EQ(at(100, 50), QColor(255, 0, 0));
    EXPECT_EQ(at(55, 5), QColor(255, 0, 0));
    EXPECT_EQ(at(20, 50), QColor(0, 0, 0));
    EXPECT_EQ(at(180, 50), QColor(0, 0, 0));

    // A wide still gets bars above and below instead.
    show(solid(400, 100, 255, 0, 0));
    EXPECT_EQ(item->letterboxRect(), QRectF(0, 25, 200, 50));
    const QImage wide = grab();
    EXPECT_EQ(QColor(wide.pixel(wide.width() / 2, wide.height() / 2)), QColor(0, 0, 255));
    EXPECT_EQ(QColor(wide.pixel(wide.width() / 2, wide.height() / 10)), QColor(0, 0, 0));
}

// The picture is made off the GUI thread: a waiter runs once it is ready, or once the slot is
// cleared, and a picture made for a frame since replaced never shows.
TEST_F(StillItem, WaitersRunWhenThePictureIsReadyOrTheSlotIsCleared) {
    item->display(solid(40, 20, 0, 0, 255));
    EXPECT_TRUE(item->showsFrame());
    EXPECT_FALSE(item->isReady());
    int ready = 0;
    item->whenReady([&] { ++ready; });
    EXPECT_EQ(ready, 0);
    ASSERT_TRUE(eventually([&] { return ready == 1; }));
    EXPECT_TRUE(item->isReady());
    EXPECT_EQ(item->letterboxRect(), QRectF(0, 0, 200, 100));
    item->whenReady([&] { ++ready; });
    EXPECT_EQ(ready, 2);

    item->display(solid(20, 20, 255, 0, 0));
    item->whenReady([&] { ++ready; });
    item->clearDisplayedContent();
    EXPECT_EQ(ready, 3);
    // Long enough for the dropped conversion to have come back.
    const QDeadlineTimer later(300);
    while (!later.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(item->showsFrame());
    EXPECT_TRUE(item->letterboxRect().isEmpty());
}

// A picture at no opacity shows nothing, so it takes no part in a frame (a renderer that repaints
// what changed would redraw the whole window for it) until a step shows it, and that step shows
// the new picture, never the one the slot held before.
TEST_F(StillItem, APictureAtNoOpacityJoinsTheSceneWithTheStepThatShowsIt) {
    item->setContentOpacity(0);
    show(solid(20, 10, 255, 0, 0));
    drawn();
    EXPECT_EQ(item->node, nullptr);
    item->setContentOpacity(1);
    drawn();
    EXPECT_NE(item->node, nullptr);
    EXPECT_EQ(centre(), QColor(0, 0, 255));

    // Replaced while hidden: the fade shows the new, red picture, never the blue one before it.
    item->setContentOpacity(0);
    show(solid(20, 10, 0, 0, 255));
    drawn();
    item->animateContentOpacity(1, 0.2, {{0.22, 0.85}, {0.87, 0.22}});
    ASSERT_TRUE(eventually([&] { return !item->isFading(); }));
    EXPECT_EQ(centre(), QColor(255, 0, 0));
}

// A fade asks for no more frames than the window's screen can show: one a refresh.
TEST_F(StillItem, AFadeDrawsAFrameARefreshOfTheScreenAtMost) {
    show(solid(20, 10, 0, 255, 0));
    item->setContentOpacity(0);
    drawn();
    int frames = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
    QElapsedTimer clock;
    clock.start();
    item->animateContentOpacity(1, 0.5, {{0.22, 0.85}, {0.87, 0.22}});
    ASSERT_TRUE(eventually([&] { return !item->isFading(); }));
    const double hertz = window.screen()->refreshRate() > 0 ? window.screen()->refreshRate() : 60;
    EXPECT_LE(frames, 1.25 * double(clock.elapsed()) / 1000 * hertz + 3)
        << clock.elapsed() << " ms at " << hertz << " Hz";
    EXPECT_GE(frames, 3);
}

TEST_F(StillItem, OpacityIsClampedAndFadesStartFromTheValueOnScreen) {
    show(solid(10, 10, 0, 255, 0));
    item->setContentOpacity(1.7);
    EXPECT_EQ(item->contentOpacity(), 1);
    item->setContentOpacity(-0.2);
    EXPECT_EQ(item->contentOpacity(), 0);

    item->animateContentOpacity(1, 0.4, {{0.22, 0.85}, {0.87, 0.22}});
    ASSERT_TRUE(item->isFading());
    ASSERT_TRUE(eventually([&] { return item->contentOpacity() > 0.3; }));
    const double midway = item->contentOpacity();
    ASSERT_LT(midway, 1);
    // Reversing mid-fade starts from what is on screen, not from the target.
    item->animateContentOpacity(0, 0.4, {{0.22, 0.85}, {0.87, 0.22}});
    EXPECT_NEAR(item->contentOpacity(), midway, 0.05);
    QCoreApplication::processEvents();
    EXPECT_LE(item->contentOpacity(), midway + 0.05);

    // Duration 0, or a target equal to what is shown, stops the fade and sets the value.
    item->animateContentOpacity(0.5, 0, {});
    EXPECT_FALSE(item->isFading());
    EXPECT_EQ(item->contentOpacity(), 0.5);
    item->animateContentOpacity(1, 0.4, {});
    item->setContentOpacity(item->contentOpacity());
    EXPECT_TRUE(item->isFading());  // setting the shown value changes nothing

    item->display(nullptr);
    EXPECT_FALSE(item->isFading());
    EXPECT_EQ(item->contentOpacity(), 0);
    EXPECT_FALSE(item->showsFrame());
}

}  // namespace
}  // namespace vantorel::timeline
