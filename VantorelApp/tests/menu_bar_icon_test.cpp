#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <algorithm>
#include <cstdlib>

#include "vantorel/app/menu_bar.hpp"

namespace vantorel::app {
namespace {

// How far the icon, drawn on a panel of that colour, sets its brightest or darkest pixel apart
// from the panel (0-255).
int contrastOn(const QColor& panel, qreal opacity) {
    QImage image(18, 18, QImage::Format_ARGB32);
    image.fill(panel);
    QPainter painter(&image);
    painter.drawPixmap(0, 0, VantorelMenuBar::drawIcon(opacity).pixmap(QSize(18, 18)));
    painter.end();
    int most = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            most = std::max(most, std::abs(qGray(image.pixel(x, y)) - qGray(panel.rgb())));
        }
    }
    return most;
}

// Recording reads clearly on a light and on a dark panel, paused reads too but visibly dimmer.
TEST(MenuBarIcon, ReadsOnLightAndDarkPanelsAndDimsWhenPaused) {
    for (const QColor panel : {QColor(242, 242, 242), QColor(190, 190, 190), QColor(60, 60, 60), QColor(20, 20, 24)}) {
        const int recording = contrastOn(panel, 1.0);
        const int paused = contrastOn(panel, 0.46);
        EXPECT_GE(recording, 120) << panel.name().toStdString();
        EXPECT_GE(paused, 50) << panel.name().toStdString();
        EXPECT_GE(recording - paused, 60) << panel.name().toStdString();
    }
}

}  // namespace
}  // namespace vantorel::app
