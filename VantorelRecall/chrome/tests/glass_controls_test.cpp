#include <gtest/gtest.h>

#include <QtCore/QDirIterator>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

#include "vantorel/chrome/recall_symbol.hpp"

namespace vantorel::chrome {
namespace {

TEST(RecallSymbol, EveryBundledSymbolDrawsInItsColour) {
    QDirIterator files(QStringLiteral(":/qt/qml/Vantorel/Chrome/symbols"));
    int count = 0;
    while (files.hasNext()) {
        const QString name = files.nextFileInfo().completeBaseName();
        SCOPED_TRACE(name.toStdString());
        ++count;
        RecallSymbol symbol;
        symbol.setName(name);
        symbol.setColor(QColor(255, 0, 0));
        symbol.setPointSize(24);
        symbol.setSize(QSizeF(24, 24));
        ASSERT_TRUE(symbol.known());
        QImage canvas(24, 24, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        symbol.paint(&painter);
        painter.end();
        int inked = 0;
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 24; ++x) {
                const QColor pixel = canvas.pixelColor(x, y);
                if (pixel.alpha() == 255) {
                    ++inked;
                    EXPECT_EQ(pixel.rgb(), qRgb(255, 0, 0));
                }
            }
        }
        EXPECT_GT(inked, 10);
    }
    EXPECT_GT(count, 40);
}

TEST(RecallSymbol, OnlyNamesOfTheSetBecomeResources) {
    EXPECT_EQ(recallSymbolUrl(QStringLiteral("xmark")),
              QUrl(QStringLiteral("qrc:/qt/qml/Vantorel/Chrome/symbols/xmark.svg")));
    for (const char* name : {"", "no.such.symbol", "../Chrome/symbols/xmark", "symbols/xmark", "xmark.svg", "Xmark"}) {
        EXPECT_TRUE(recallSymbolUrl(QString::fromLatin1(name)).isEmpty()) << name;
    }
}

// One icon button in an offscreen window, pressed with the mouse.
class IconButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine_.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine_,
                                QUrl(QStringLiteral("qrc:/qt/qml/Vantorel/Chrome/RecallChromeIconButton.qml")));
        button_.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{"symbol", QStringLiteral("xmark")}, {"help", QStringLiteral("Close")}, {"tint", QColor(Qt::white)}})));
        ASSERT_NE(button_, nullptr) << component.errorString().toStdString();
        window_.resize(80, 80);
        button_->setParentItem(window_.contentItem());
        button_->setPosition(QPointF(20, 20));
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    }

    QQuickItem* child(const char* name) const { return button_->findChild<QQuickItem*>(QString::fromLatin1(name)); }
    QPoint inWindow(QPointF local) const { return button_->mapToScene(local).toPoint(); }

    QQmlEngine engine_;
    QQuickWindow window_;
    std::unique_ptr<QQuickItem> button_;
};

TEST_F(IconButtonTest, PressingShrinksAndDimsTheSymbolButNotTheGlass) {
    QSignalSpy clicked(button_.get(), SIGNAL(clicked()));
    auto* label = child("pressedLabel");
    auto* glass = child("glassTint");
    ASSERT_NE(label, nullptr);
    ASSERT_NE(glass, nullptr);
    EXPECT_EQ(button_->size(), QSizeF(40, 40));

    QTest::mousePress(&window_, Qt::LeftButton, {}, inWindow({20, 20}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return label->scale() == 0.96 && label->opacity() == 0.82; }, 1000));
    EXPECT_EQ(glass->scale(), 1.0);
    EXPECT_EQ(glass->opacity(), 1.0);
    EXPECT_EQ(button_->size(), QSizeF(40, 40));
    QTest::mouseRelease(&window_, Qt::LeftButton, {}, inWindow({20, 20}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return label->scale() == 1.0 && label->opacity() == 1.0; }, 1000));
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(IconButtonTest, OnlyAClickInsideTheCircleReachesTheButton) {
    QSignalSpy clicked(button_.get(), SIGNAL(clicked()));
    QTest::mouseClick(&window_, Qt::LeftButton, {}, inWindow({3, 3}));  // frame corner, outside the circle
    QTest::mouseClick(&window_, Qt::LeftButton, {}, inWindow({37, 37}));
    EXPECT_EQ(clicked.count(), 0);
    QTest::mouseClick(&window_, Qt::LeftButton, {}, inWindow({20, 4}));  // just inside, at the top
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(IconButtonTest, TheTintRecoloursTheSymbolOnly) {
    auto* symbol = button_->findChild<RecallSymbol*>(QStringLiteral("iconSymbol"));
    auto* glass = child("glassTint");
    ASSERT_NE(symbol, nullptr);
    const QVariant glassColour = glass->property("color");
    button_->setProperty("tint", QColor(255, 80, 80));
    EXPECT_EQ(symbol->color(), QColor(255, 80, 80));
    EXPECT_EQ(symbol->pointSize(), 14);
    EXPECT_EQ(glass->property("color"), glassColour);
    EXPECT_EQ(button_->property("help").toString(), QStringLiteral("Close"));
}

}  // namespace
}  // namespace vantorel::chrome
