#include "vantorel/onboarding/backdrop_image.hpp"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <vector>

namespace vantorel::onboarding {

namespace {

// One box pass along a line of `count` pixels `stride` words apart: each pixel becomes the mean
// of the 2 * radius + 1 pixels around it, channel by channel, from a running sum.
void boxLine(QRgb* line, int count, int stride, int radius, std::vector<QRgb>& scratch) {
    scratch.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) scratch[static_cast<std::size_t>(i)] = line[i * stride];
    const auto at = [&](int i) { return scratch[static_cast<std::size_t>(std::clamp(i, 0, count - 1))]; };
    const int window = 2 * radius + 1;
    int a = 0, r = 0, g = 0, b = 0;
    for (int i = -radius; i <= radius; ++i) {
        const QRgb p = at(i);
        a += qAlpha(p), r += qRed(p), g += qGreen(p), b += qBlue(p);
    }
    for (int i = 0; i < count; ++i) {
        const int half = window / 2;
        line[i * stride] = qRgba((r + half) / window, (g + half) / window, (b + half) / window, (a + half) / window);
        const QRgb out = at(i - radius);
        const QRgb in = at(i + radius + 1);
        a += qAlpha(in) - qAlpha(out), r += qRed(in) - qRed(out);
        g += qGreen(in) - qGreen(out), b += qBlue(in) - qBlue(out);
    }
}

}  // namespace

QImage blurredBackdrop(const QImage& image, int radius) {
    if (radius <= 0 || image.isNull()) return image;
    // Premultiplied, so transparent pixels add no colour of their own.
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = out.width();
    const int height = out.height();
    const int words = static_cast<int>(out.bytesPerLine() / 4);
    auto* pixels = reinterpret_cast<QRgb*>(out.bits());
    // Three passes of radius/√3 spread about as far as one Gaussian of the whole radius.
    const int passRadius = std::max(1, static_cast<int>(radius / 1.732 + 0.5));
    std::vector<QRgb> scratch;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < height; ++y) boxLine(pixels + y * words, width, 1, passRadius, scratch);
        for (int x = 0; x < width; ++x) boxLine(pixels + x, height, words, passRadius, scratch);
    }
    out.setDevicePixelRatio(image.devicePixelRatio());
    return out;
}

BackdropImage::BackdropImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void BackdropImage::setImage(const QImage& image) {
    image_ = image;
    Q_EMIT imageChanged();
    update();
}

void BackdropImage::setCornerRadius(qreal radius) {
    if (qFuzzyCompare(radius, cornerRadius_)) return;
    cornerRadius_ = radius;
    Q_EMIT cornerRadiusChanged();
    update();
}

void BackdropImage::paint(QPainter* painter) {
    if (image_.isNull()) return;
    const QRectF bounds = boundingRect();
    if (cornerRadius_ > 0) {
        QPainterPath rounded;
        rounded.addRoundedRect(bounds, cornerRadius_, cornerRadius_);
        painter->setClipPath(rounded);
    }
    // At its own size from the top-left corner: an item taller than the snapshot shows no more
    // of it, and a shorter one shows less, never a stretched copy.
    painter->drawImage(QPointF(0, 0), image_);
}

}  // namespace vantorel::onboarding
