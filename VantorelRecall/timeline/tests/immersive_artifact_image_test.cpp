// The still view while its first still is on its way: its activity indicator steps a few times a
// second, so the window draws a few frames a second rather than every frame it can; and once the
// still could not be read, the indicator is gone from over the screen's notice saying so.
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickView>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "qt_test_support.hpp"
#include "vantorel/shell/engine_services.hpp"
#include "vantorel/timeline/recall_still_player.hpp"
#include "vantorel/recall_testing/eventually.hpp"

namespace vantorel::timeline {
namespace {

// The still view in a window whose engine is given a decoded-still cache of its own.
class ImmersiveArtifactImageTest : public ::testing::Test {
protected:
    ImmersiveArtifactImageTest() {
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        services_.add(stills_).provideTo(*view.engine());
    }

    RecallFrameDecoder decoder_;
    RecallDecodedImageCache stills_{decoder_};
    shell::EngineServices services_;
    QQuickView view;
};

TEST_F(ImmersiveArtifactImageTest, WaitingForItsFirstStillItDrawsAFewFramesASecond) {
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Vantorel/Timeline/ImmersiveArtifactImage.qml")));
    ASSERT_NE(view.rootObject(), nullptr);
    qt_test::ManualLoader loader;  // never answers
    view.rootObject()->property("player").value<RecallStillPlayer*>()->setLoader(loader.loader());
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.rootObject()->setProperty("artifactID", QStringLiteral("still-on-its-way"));
    auto* progress = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("stillProgress"));
    ASSERT_NE(progress, nullptr);
    ASSERT_TRUE(qt_test::eventually([&] { return progress->isVisible(); }));

    int frames = 0;
    QObject::connect(&view, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
    // Eight steps a second, with room for a frame of the request itself.
    EXPECT_TRUE(recall_testing::holdsThroughout([&] { return frames <= 12; }, std::chrono::seconds(1))) << frames;
}

TEST_F(ImmersiveArtifactImageTest, AStillThatCouldNotBeReadIsNoLongerShownAsOnItsWay) {
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Vantorel/Timeline/ImmersiveArtifactImage.qml")));
    ASSERT_NE(view.rootObject(), nullptr);
    qt_test::ManualLoader loader;
    auto* player = view.rootObject()->property("player").value<RecallStillPlayer*>();
    player->setLoader(loader.loader());
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QString id = QStringLiteral("unreadable-still");
    view.rootObject()->setProperty("artifactID", id);
    auto* progress = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("stillProgress"));
    ASSERT_NE(progress, nullptr);
    ASSERT_TRUE(qt_test::eventually([&] { return progress->isVisible() && loader.waiting(id); }));

    loader.answer(id, std::nullopt);
    ASSERT_TRUE(qt_test::eventually([&] { return player->failedID() == id; }));
    EXPECT_FALSE(progress->isVisible());
}

}  // namespace
}  // namespace vantorel::timeline
