#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "qt_test_support.hpp"
#include "vantorel/timeline/artifact_still_item.hpp"

namespace vantorel::timeline {
namespace {

using namespace qt_test;

class StillItem : public ::testing::Test {
protected:
    StillItem() {
        window.setColor(Qt::black);
        window.resize(200, 100);
        item = new ArtifactStillItem(window.contentItem());
        item->setSize(QSizeF(200, 100));
        window.show();
    }
    // The picture is made off the GUI thread; it shows once ready.
    void show(const DisplayFramePtr& frame) {
        item->display(frame);
        ASSERT_TRUE(settle([&] { return item->isReady(); }));
    }
    QImage grab() { return window.grabWindow(); }

    QQuickWindow window;
    ArtifactStillItem* item = nullptr;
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
    ASSERT_TRUE(settle([&] { return ready == 1; }));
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

TEST_F(StillItem, OpacityIsClampedAndFadesStartFromTheValueOnScreen) {
    show(solid(10, 10, 0, 255, 0));
    item->setContentOpacity(1.7);
    EXPECT_EQ(item->contentOpacity(), 1);
    item->setContentOpacity(-0.2);
    EXPECT_EQ(item->contentOpacity(), 0);

    item->animateContentOpacity(1, 0.4, {{0.22, 0.85}, {0.87, 0.22}});
    ASSERT_TRUE(item->isFading());
    ASSERT_TRUE(settle([&] { return item->contentOpacity() > 0.3; }));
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
