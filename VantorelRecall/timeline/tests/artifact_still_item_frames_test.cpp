// A program of its own: the platform's wait between a window's update requests is ten minutes
// here, so every frame the window draws in time is one the still item asked for itself.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QQuickWindow>

#include "qt_test_support.hpp"
#include "vantorel/timeline/artifact_still_item.hpp"

namespace vantorel::timeline {
namespace {

using namespace qt_test;

// Qt reads it once, at the program's first update request.
const bool platformWaitsLong = qputenv("QT_QPA_UPDATE_IDLE_TIME", "600000");

TEST(StillItemFrames, APictureSeenAndAFadesFirstStepAreDrawnWithoutThePlatformsWaitAndAnUnseenPictureIsNot) {
    ASSERT_TRUE(platformWaitsLong);
    QQuickWindow window;
    window.resize(200, 100);
    auto* item = new ArtifactStillItem(window.contentItem());
    item->setSize(QSizeF(200, 100));
    int frames = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
    window.show();
    ASSERT_TRUE(eventually([&] { return window.isExposed(); }));
    QCoreApplication::processEvents();

    // A picture shown as it arrives (the first still) is drawn in a frame of its own.
    int before = frames;
    item->display(solid(40, 20, 0, 255, 0));
    ASSERT_TRUE(eventually([&] { return item->isReady() && frames > before; }));

    // One at no opacity (the still a fade brings in) changes nothing on screen: no frame for it.
    item->setContentOpacity(0);
    before = frames;
    item->display(solid(40, 20, 0, 0, 255));
    ASSERT_TRUE(eventually([&] { return item->isReady(); }));
    const QDeadlineTimer quiet(300);
    while (!quiet.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(frames, before);

    // The fade's first step gets a frame at once, not one the platform's wait holds back.
    before = frames;
    item->animateContentOpacity(1, 0.4, {{0.22, 0.85}, {0.87, 0.22}});
    ASSERT_TRUE(item->isFading());
    ASSERT_TRUE(eventually([&] { return frames > before; }));
    // Without further frames the fade still runs to its end.
    ASSERT_TRUE(eventually([&] { return item->contentOpacity() == 1; }));
    EXPECT_FALSE(item->isFading());
}

}  // namespace
}  // namespace vantorel::timeline
