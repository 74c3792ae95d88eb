#include "vantorel/onboarding/backdrop_image.hpp"

#include <gtest/gtest.h>

namespace vantorel::onboarding {
namespace {

QImage filled(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

TEST(BlurredBackdrop, AnEvenScreenStaysAsItIs) {
    const QImage blurred = blurredBackdrop(filled({40, 30}, QColor(12, 200, 90)), 12);
    ASSERT_EQ(blurred.size(), QSize(40, 30));
    for (const QPoint at : {QPoint(0, 0), QPoint(39, 29), QPoint(20, 15)}) {
        EXPECT_EQ(QColor(blurred.pixel(at)), QColor(12, 200, 90)) << at.x() << "," << at.y();
    }
}

TEST(BlurredBackdrop, ASharpEdgeBecomesAnEvenRampAcrossItsRadius) {
    QImage image = filled({80, 6}, Qt::black);
    for (int y = 0; y < 6; ++y)
        for (int x = 40; x < 80; ++x) image.setPixel(x, y, qRgb(255, 255, 255));
    const QImage blurred = blurredBackdrop(image, 10);
    int previous = -1;
    for (int x = 0; x < 80; ++x) {
        const int grey = qRed(blurred.pixel(x, 3));
        EXPECT_GE(grey, previous) << "at " << x;
        EXPECT_EQ(blurred.pixel(x, 0), blurred.pixel(x, 5)) << "the blur of a column-free edge varies down it";
        previous = grey;
    }
    EXPECT_EQ(qRed(blurred.pixel(0, 3)), 0);
    EXPECT_EQ(qRed(blurred.pixel(79, 3)), 255);
    EXPECT_NEAR(qRed(blurred.pixel(39, 3)) + qRed(blurred.pixel(40, 3)), 255, 12);
    EXPECT_GT(qRed(blurred.pixel(34, 3)), 0) << "the blur does not reach across its radius";
    EXPECT_LT(qRed(blurred.pixel(45, 3)), 255);
}

TEST(BlurredBackdrop, NoRadiusOrNoImageIsReturnedAsItIs) {
    const QImage image = filled({5, 5}, Qt::red);
    EXPECT_EQ(blurredBackdrop(image, 0), image);
    EXPECT_TRUE(blurredBackdrop(QImage(), 8).isNull());
}

}  // namespace
}  // namespace vantorel::onboarding
